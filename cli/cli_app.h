#pragma once

#include <deque>

#include "job/job_result.h"

namespace tarnwick {

// The whole tarnwick-cli program: parses the command line, loads "soft.dat" and "tarnwick.ini"
// of the window's working folder (read only; job/working_folder.h ChooseWorkingFolder), builds the
// job's request from the options and runs it on the main thread (RunJob), stops it cleanly on
// SIGINT/SIGTERM, prints what a terminal observer hears and the failures the result lists, and
// answers the exit status from the result (cli/cli_options.h). --list-types and --save-type use
// the rule database of that folder instead of running a job.
// Call once, from main, before any other thread starts.
int RunCli(int argc, const char* const* argv);

// The same, leaving the results of its jobs (with their lists, JobRequest::endsProcess) in kept
// for a caller that ends the process without freeing them.
int RunCli(int argc, const char* const* argv, std::deque<JobResult>& kept);

}  // namespace tarnwick
