#pragma once

// Internal to net/ (and its tests): the file a saved body is written to while it arrives, and
// the part of one kept to be resumed.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace tarnwick::net_internal {

class FileReleaser;

// The temporary file of one saved body, made on the first byte in the target's folder: an
// unnamed file (O_TMPFILE) that is linked to its name at the end, or, where the file system
// cannot make one, a hidden ".<name>.tarnwick-part-XXXXXX" file that is renamed. Either way no
// partial body is ever visible under the target's name, and a file that was not committed is gone
// when the object goes. Owned by one attempt on one thread.
//
// A body that ends early may be kept (Keep) under the hidden name ".<name>.tarnwick-resume" (see
// ResumeName) beside the target: the bytes that came, then a trailer with the address and the
// validator (ETag or Last-Modified) they came with. A later attempt finds it (OpenKept), drops the
// trailer and goes on writing after those bytes; the file is locked (flock) while an attempt
// holds it, as the hidden temporary files are.
class PartFile {
 public:
  // unnamedAllowed false: always the hidden file (NetworkSession::UnnamedPartFiles). releaser
  // (the session's) frees a discarded file and must outlive the object.
  PartFile(std::string target, FileReleaser& releaser, bool unnamedAllowed)
      : target_(std::move(target)), releaser_(releaser), unnamedAllowed_(unnamedAllowed) {}
  ~PartFile() { Discard(); }
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  // Creates the file on first use. False, with errno set, when it cannot be made or written
  // (disk full).
  bool Append(std::string_view bytes);

  // Closes the file (creating it when no byte came) and gives it the target's name without
  // replacing anything; when the target is taken, the first free one of alternative(1),
  // alternative(2), ... (at most maxAlternatives; an empty answer gives up). On success savedTo
  // holds the path used. False, with the file removed, on any failure: error is the errno, or
  // EEXIST when every name offered was taken.
  bool Commit(const std::function<std::u16string(uint32_t)>& alternative, uint32_t maxAlternatives,
              std::string& savedTo, int& error);

  // Removes the file, if any: its name at once, its data on a thread of the releaser
  // (net/file_releaser.h), so that this does not wait for the file system to free it.
  void Discard();

  // Takes up the kept part of the target when there is one for url: a regular file (no link)
  // under ResumeName, not locked by another attempt, whose trailer is whole and names url. True
  // with bytes (how many body bytes it holds, at least 1) and validator; the file is then this
  // object's, positioned after those bytes. False leaves everything as it was.
  bool OpenKept(const std::string& url, uint64_t& bytes, std::string& validator);
  // The kept bytes are not wanted after all (the server sent the whole body): the file starts
  // again from nothing. False, with errno, when it cannot be emptied.
  bool Restart();
  // Keeps what was written so far for a later attempt: the trailer with url and validator goes
  // after it and the file takes ResumeName (replacing an older kept part of the target). False,
  // with the file removed, when nothing was written or a step fails.
  bool Keep(const std::string& url, const std::string& validator);

  // Removes the kept part of the target, when there is one and no other attempt holds it.
  void RemoveKept();
  // The target is known to have no kept part: Commit does not look for one to remove.
  void KnownWithoutKept() { mayHaveKept_ = false; }

  // The kept part's name for target (a path): ".<name>.tarnwick-resume" in its folder.
  static std::string ResumeName(const std::string& target);

 private:
  bool Create();
  bool CreateUnnamed(const std::string& folder, bool& refused);
  bool CreateNamed(std::string_view name, std::size_t nameAt);
  bool Place(const std::string& to);
  // Gives the file (unnamed or hidden) the name to, replacing what is there.
  bool PlaceOver(const std::string& to);

  std::string target_;
  FileReleaser& releaser_;
  const bool unnamedAllowed_;
  std::string temp_;  // the hidden file's path; empty while no named file exists
  int fd_ = -1;
  bool unnamed_ = false;     // fd_ is an unnamed file
  bool mayHaveKept_ = true;  // the target may have a kept part (KnownWithoutKept)
  bool resumed_ = false;     // fd_ is a kept part taken up by OpenKept (temp_ is its name)
};

}  // namespace tarnwick::net_internal
