#pragma once

// Internal to net/ (and the tests): where the files of discarded bodies go to be freed.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace tarnwick::net_internal {

// Frees the files of discarded bodies of one network session: temporary files that no longer
// have a name are cut to nothing and closed on threads of the releaser's own, so that neither a
// stop nor a failed transfer waits for the file system. The last close of a large file whose
// data has reached the disk can take most of a second a gigabyte (ext4 that discards freed
// blocks at once), and six transfers may each hold a gigabyte when a stop comes. The data is
// freed even while something else still holds the file open.
//
// A thread is started for a file when every running one is busy (up to kMaxFreeingThreads) and
// ends when no file is left; the threads that ended are joined by the next Release or Wait, so
// an idle releaser keeps none. Where no thread can be started the file is freed at once.
// Thread-safe: Release, Wait and Hold may be called from any thread (Wait not from one of the
// releaser's own).
class FileReleaser {
 public:
  // Files freed at the same time at most: the file system frees several faster than one after
  // the other (six files of a gigabyte: 3.3 s at once, 9 s in turn, on ext4 that discards freed
  // blocks).
  static constexpr std::size_t kMaxFreeingThreads = 8;

  FileReleaser() = default;
  // Lifts a hold and waits until every file handed over has been freed.
  ~FileReleaser();
  FileReleaser(const FileReleaser&) = delete;
  FileReleaser& operator=(const FileReleaser&) = delete;

  // Frees the file open at fd (see above). Takes fd over; nothing for a negative fd.
  void Release(int fd);

  // Waits until every file handed over so far has been freed. Not while the releases are held.
  void Wait();

  // While held, the files handed over are kept, not freed, until the hold is lifted (for tests
  // that show what waits for the freeing and what does not).
  void Hold(bool held);

 private:
  void Loop();
  // The threads that have left their loop. With mutex_ held; they no longer take it.
  void JoinEnded();

  std::mutex mutex_;  // guards everything below
  std::condition_variable wake_;
  std::condition_variable allDone_;
  std::deque<int> files_;
  std::vector<std::thread> threads_;    // started and not yet joined
  std::vector<std::thread::id> ended_;  // of threads_, those that have left their loop
  std::size_t running_ = 0;             // threads in their loop
  std::size_t idle_ = 0;                // of those, the ones waiting for a file
  bool held_ = false;
};

}  // namespace tarnwick::net_internal
