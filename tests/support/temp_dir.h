#pragma once

#include <filesystem>
#include <string>

namespace tarnwick::test {

// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The folder as text with a trailing "/".
  std::string Slashed() const { return path_.string() + "/"; }

 private:
  std::filesystem::path path_;
};

// Whole-file helpers for assertions.
std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);

}  // namespace tarnwick::test
