// The download lists of a hostile picture list: the input is split at 0 bytes into the save
// folder, then address, file name and header text of each picture. Every picture with an address
// is one line of the Thunder list and one entry of the aria2 list whose options stay options: a
// plain output name inside the folder and nothing that becomes a line of its own.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "download/download_job.h"
#include "download/list_files.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/temp_dir.h"
#include "text/unicode.h"

using namespace tarnwick;

namespace {

std::vector<std::string_view> SplitAtZero(std::string_view bytes) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= bytes.size() && parts.size() < 64) {
    const size_t end = std::min(bytes.find('\0', start), bytes.size());
    parts.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::vector<std::string> Lines(const std::string& text, std::string_view breakText) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find(breakText, start);
    FUZZ_CHECK(end != std::string::npos);  // every line is ended
    lines.push_back(text.substr(start, end - start));
    start = end + breakText.size();
  }
  return lines;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string_view> parts =
      SplitAtZero(std::string_view(reinterpret_cast<const char*>(data), size));
  DownloadJob job;
  job.StartList(FromUtf8(parts[0]));
  size_t withAddress = 0;
  for (size_t i = 1; i < parts.size(); i += 3) {
    job.picUrls.push_back(FromUtf8(parts[i]));
    job.fileNames.push_back(i + 1 < parts.size() ? FromUtf8(parts[i + 1]) : u"");
    job.SetHeader(job.picUrls.size() - 1, i + 2 < parts.size() ? FromUtf8(parts[i + 2]) : u"");
    withAddress += job.picUrls.back().empty() ? 0 : 1;
  }

  static const test::TempDir dir;
  const std::u16string folder = FromUtf8(dir.Slashed());
  if (WriteThunderList(job, folder + u"list.lst")) {
    FUZZ_CHECK(Lines(test::ReadFileBytes(dir.path() / "list.lst"), "\r\n").size() ==
               job.picUrls.size());
  }
  if (WriteAria2List(job, folder + u"list.aria2.txt")) {
    size_t entries = 0;
    for (const std::string& line :
         Lines(test::ReadFileBytes(dir.path() / "list.aria2.txt"), "\n")) {
      FUZZ_CHECK(line.find('\r') == std::string::npos);
      if (line.empty() || line[0] != ' ') {
        FUZZ_CHECK(!line.empty() && line[0] != '#');
        FUZZ_CHECK(line.find_first_of(" \t") == std::string::npos);
        ++entries;
        continue;
      }
      FUZZ_CHECK(StartsWith(line, " dir=") || StartsWith(line, " out=") ||
                 StartsWith(line, " header="));
      if (StartsWith(line, " out=")) {
        const std::string name = line.substr(5);
        FUZZ_CHECK(!name.empty() && name != "." && name != "..");
        FUZZ_CHECK(name.find('/') == std::string::npos);
      }
    }
    FUZZ_CHECK(entries == withAddress);
  }
  job.StartList(u"");
  return 0;
}
