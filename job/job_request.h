#pragma once

#include <cstdint>
#include <stop_token>
#include <string>

#include "extract/rule_set.h"
#include "net/network.h"
#include "settings/app_config.h"
#include "settings/settings.h"

namespace tarnwick {

// Everything one job needs, as a value the front end builds on its own thread (the window from
// its controls, the command line from its options) and hands to RunJob or JobLauncher::Start.
// The job reads only this: it keeps no pointer into the front end but network and the stop
// token, and changes made to the front end's settings while it runs apply to the next job.
struct JobRequest {
  // The keywords and the page range (rules.range) of the run; id and name are not used.
  RuleSet rules;
  // The save folder as the user gave it: trimmed, "~/" expanded and made absolute against
  // startFolder by the job, which creates it.
  std::u16string saveFolder;
  // The folder the program started in, ending in "/": a relative save folder lies below it.
  std::u16string startFolder;
  // "soft.dat" (file names, album folder, options) and "tarnwick.ini" (lists, Referer, limits,
  // time-outs, User-Agent, code page, caps) as they are to apply to this run.
  AppSettings settings;
  AppConfig config;
  // After the pages of the range, follow the "next" link of the last one read, and of each page
  // it leads to, for at most this many pages more (0: none); never a page twice, never another
  // site. The pages followed join the run as the range's do.
  uint32_t followNext = 0;
  // The archive of done pictures (store/picture_archive.h) when config.archive is on: the file
  // the front end chose (config.archivePath, or "downloaded.sqlite" of its working folder).
  std::u16string archiveFile;
  // List the pictures and download nothing (no list file either): the command line's --print.
  bool listOnly = false;
  // The front end ends the process soon after the job: the job's own lists (the names it took,
  // the folder's names, what it fetched the pictures with) go into JobResult::leftovers instead
  // of being freed one by one at its end, so that a process that exits without freeing the
  // result frees none of them.
  bool endsProcess = false;
  // The session every page and picture is fetched on, with its cookie store, connections and
  // proxy. Not owned; required; must outlive the job. Two jobs may share one session or each
  // have their own.
  NetworkSession* network = nullptr;
  // Cancelled from any thread, it ends the job promptly in every phase: running transfers are
  // cancelled, no page or picture starts after it, and what was listed is kept. No stop state:
  // the job cannot be stopped (JobLauncher::Start puts in its own).
  std::stop_token stop;
};

}  // namespace tarnwick
