#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <deque>

#include "cli/cli_app.h"

// Built with a sanitizer, the program ends as any other, so that its memory is checked.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TARNWICK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TARNWICK_SANITIZED 1
#endif
#endif

int main(int argc, char** argv) {
  // glibc gives each new thread its own malloc arena (up to eight per core), and every arena
  // keeps its freed pages. Up to twelve threads allocate at once while pages are fetched ahead
  // and pictures downloaded: two arenas made them wait on each other's locks (a tenth of the
  // page phase), eight cost less than a megabyte. Before any thread starts.
  mallopt(M_ARENA_MAX, 8);
  std::deque<tarnwick::JobResult> results;
  const int code = tarnwick::RunCli(argc, argv, results);
#ifndef TARNWICK_SANITIZED
  // The run's lists (100,000 pictures and their names take a sixth of a second to free) and
  // everything else go with the process. The network session and the files have been closed.
  std::fflush(nullptr);
  std::_Exit(code);
#else
  return code;
#endif
}
