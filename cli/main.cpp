#include <malloc.h>

#include "cli/cli_app.h"

int main(int argc, char** argv) {
  // glibc gives each new thread its own malloc arena (up to eight per core), and every arena
  // keeps its freed pages. The workers' allocations are small and short-lived, so two arenas
  // cost no measurable speed and keep the peak memory of a run lower. Before any thread starts.
  mallopt(M_ARENA_MAX, 2);
  return tarnwick::RunCli(argc, argv);
}
