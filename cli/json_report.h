#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "job/job_result.h"

namespace tarnwick {

// What --json writes on stdout, one JSON object a line (JSON Lines), as each job ends:
//   {"type":"picture","address","page","file","outcome","reason","http_status","bytes","sha256"}
// for each picture of the list ("outcome": saved, skipped, failed, stopped or listed; "page": the
// address of the page it was found on; "sha256": of the saved file, else null), then
//   {"type":"job","address","album","folder","end","message","pictures","saved","skipped",
//    "failed","listed","bytes","pages_read","pages_failed","seconds","exit_status"}
// and, once all jobs have run, {"type":"summary","jobs",...the same counts...,"exit_status"}.

// The counts of one job, or of the whole run.
struct RunCounts {
  size_t jobs = 0;
  size_t pictures = 0;
  size_t saved = 0;
  size_t skipped = 0;
  size_t failed = 0;
  size_t listed = 0;  // listed only (--print, a download list) or left untried by a stop
  uint64_t bytes = 0;
  size_t pagesRead = 0;
  size_t pagesFailed = 0;

  void Add(const RunCounts& other);
};

RunCounts CountsOf(const JobResult& result);

// The hex SHA-256 of the file at path; empty when it cannot be read.
std::string FileSha256(const std::string& path);

// The picture lines and the job line of one job (address: as given on the command line; counts:
// CountsOf(result)).
void WriteJobJson(std::FILE* out, std::string_view address, const JobResult& result,
                  const RunCounts& counts, int exitStatus);
// The summary line of the run.
void WriteSummaryJson(std::FILE* out, const RunCounts& counts, int exitStatus);

}  // namespace tarnwick
