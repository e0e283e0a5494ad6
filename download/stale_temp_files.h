#pragma once

#include <time.h>

#include <cstddef>
#include <string>
#include <string_view>

// The hidden temporary files written beside the file they become, each with the marker
// ".tarnwick-" (kTempNameMarker, text/file_io.h): a picture's ".<name>.tarnwick-part-XXXXXX"
// (net/part_file.h) and a list's ".<name>.tarnwick-tmp-<pid>-<n>" (WriteFileAtomically), and the
// kept part of a picture to be resumed, ".<name>.tarnwick-resume" (net/part_file.h). Each
// writer holds flock(LOCK_EX) on its file from creating it until closing it; a run that was
// killed leaves its files behind unlocked, and the next run that writes into the same folder
// removes them. A name without the marker is never taken, however like one of these it looks
// (a user's ".diary.part-abc123").
namespace tarnwick {

struct DownloadJob;

// True when name (one directory entry) is exactly such a temporary name: ".", a name of at
// least one byte (not "." or ".."), ".tarnwick-", then either "part-" and six ASCII letters or
// digits, or "tmp-", 1 to 10 digits, "-" and 1 to 10 digits, or "resume".
bool IsHiddenTempName(std::string_view name);

// A kept part is meant for the next runs: it is stale only when it was last modified this long
// before the run.
inline constexpr time_t kKeptPartSeconds = 7 * 24 * 3600;

// Removes from folder itself (never below it, never through a link) each regular file with such
// a name that was last modified before `before` (a kept part: kKeptPartSeconds before it) and
// that no one holds locked; it takes the
// file's lock first and checks again that the name still holds that file. Links, folders and
// other kinds of file are left alone. Answers the number of files removed; a folder that cannot
// be read removes nothing. keptLeft (when given) tells whether a kept part may be left in the
// folder: one was not removed, or the folder could not be read.
size_t RemoveStaleTempFiles(const std::string& folder, const timespec& before,
                            bool* keptLeft = nullptr);

// RemoveStaleTempFiles on the job's picture folder (saveDir) with the time its list began
// (DownloadJob::listStart); nothing when that folder fails the containment test (a kept part
// may then be left). Job thread.
size_t RemoveStaleTempFiles(const DownloadJob& job, bool* keptLeft = nullptr);

}  // namespace tarnwick
