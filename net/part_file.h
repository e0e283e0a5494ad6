#pragma once

// Internal to net/ (and its tests): the file a saved body is written to while it arrives.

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

 private:
  bool Create();
  bool CreateUnnamed(const std::string& folder, bool& refused);
  bool CreateNamed(std::string_view name, std::size_t nameAt);
  bool Place(const std::string& to);

  std::string target_;
  FileReleaser& releaser_;
  const bool unnamedAllowed_;
  std::string temp_;  // the hidden file's path; empty while no named file exists
  int fd_ = -1;
  bool unnamed_ = false;  // fd_ is an unnamed file
};

}  // namespace tarnwick::net_internal
