#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "tests/support/temp_dir.h"

namespace tarnwick::test {

// The body a test server sends for the picture at path: a JPEG start, the path, then fill bytes
// up to the size a test needs, so a saved file tells which picture it holds.
inline std::string NamedPictureBody(const std::string& path, size_t fillBytes) {
  return "\xFF\xD8" + path + std::string(fillBytes, 'p');
}

// Every file under folder is one picture's whole body, as NamedPictureBody made it, and nothing
// hidden (a temporary file) is left; a name equal to skip is passed over.
inline void ExpectWholePicturesOnly(const std::filesystem::path& folder, size_t fillBytes,
                                    std::string_view skip = {}) {
  std::error_code ec;
  if (!std::filesystem::exists(folder, ec)) {
    return;
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (!skip.empty() && name == skip) {
      continue;
    }
    EXPECT_NE(name.front(), '.') << "a temporary file is left: " << entry.path();
    if (entry.is_regular_file()) {
      const std::string bytes = ReadFileBytes(entry.path());
      const size_t end = bytes.find(".jpg");
      ASSERT_NE(end, std::string::npos) << entry.path();
      EXPECT_EQ(bytes, NamedPictureBody(bytes.substr(2, end + 2), fillBytes)) << entry.path();
    }
  }
}

}  // namespace tarnwick::test
