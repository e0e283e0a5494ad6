#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace tarnwick::test {

// A file system of the test's own, mounted on a fresh folder and unmounted (with the folder
// removed) when the object goes: a small tmpfs that a test can fill, or a read-only bind mount
// of a folder, which stops root too (permissions alone do not). Mounting needs root; where it
// is refused, Mounted() is false and the test should skip.
class ScratchMount {
 public:
  // A tmpfs of the given size.
  explicit ScratchMount(size_t bytes);
  // A read-only view of the folder readOnlySource.
  explicit ScratchMount(const std::filesystem::path& readOnlySource);
  ~ScratchMount();
  ScratchMount(const ScratchMount&) = delete;
  ScratchMount& operator=(const ScratchMount&) = delete;

  bool Mounted() const { return mounted_; }
  const std::filesystem::path& path() const { return dir_.path(); }
  std::string Slashed() const { return dir_.Slashed(); }

  // Writes a file that takes every free byte; the next write of any size fails with ENOSPC.
  void Fill() const;

 private:
  TempDir dir_;
  bool mounted_ = false;
};

}  // namespace tarnwick::test
