#include <malloc.h>

#include "cli/cli_app.h"

int main(int argc, char** argv) {
  // glibc gives each new thread its own malloc arena (up to eight per core), and every arena
  // keeps its freed pages. Up to twelve threads allocate at once while pages are fetched ahead
  // and pictures downloaded: two arenas made them wait on each other's locks (a tenth of the
  // page phase), eight cost less than a megabyte. Before any thread starts.
  mallopt(M_ARENA_MAX, 8);
  return tarnwick::RunCli(argc, argv);
}
