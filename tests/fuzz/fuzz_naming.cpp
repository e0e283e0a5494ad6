// The naming path of a job, from a hostile page title, picture addresses and name settings
// through ExtractPage's album name and AddPicture, on a real folder. The input: a byte of
// choices (bits 0-1: the name mode; bit 2: no album name in the folder; bit 3: the source-name
// file), then, split at 0 bytes: the title, the page address, the picture addresses (one a line),
// the name prefix, suffix, find and replace texts, the album prefix and suffix.
//
// Whatever they hold: every file and folder lies inside the save folder, with no name that is
// empty, "." or ".." or longer than 255 bytes or holds a control character; no two pictures
// share a name; nothing is created beside the save folder.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "download/download_job.h"
#include "download/download_manager.h"
#include "extract/link_extractor.h"
#include "job/job_observer.h"
#include "job/job_request.h"
#include "job/picture_list.h"
#include "job/running_job.h"
#include "net/network.h"
#include "net/url_resolution.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/temp_dir.h"
#include "text/text_toolkit.h"
#include "text/unicode.h"

using namespace tarnwick;

namespace {

std::vector<std::string_view> Split(std::string_view bytes, char separator, size_t most) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= bytes.size() && parts.size() < most) {
    const size_t end = std::min(bytes.find(separator, start), bytes.size());
    parts.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  while (parts.size() < most && separator == '\0') {
    parts.emplace_back();
  }
  return parts;
}

// Checks path against the save folder root by its own reading of the path: root, then names that
// are neither empty, ".", ".." nor longer than 255 bytes.
void CheckInside(const std::string& root, const std::u16string& path) {
  const std::string bytes = ToUtf8(path);
  FUZZ_CHECK(bytes.size() > root.size() && bytes.compare(0, root.size(), root) == 0);
  std::string_view rest = std::string_view(bytes).substr(root.size());
  if (!rest.empty() && rest.back() == '/') {
    rest.remove_suffix(1);
  }
  for (const std::string_view name : Split(rest, '/', 1000)) {
    FUZZ_CHECK(!name.empty() && name != "." && name != "..");
    FUZZ_CHECK(name.size() <= 255);
    FUZZ_CHECK(name.find('\0') == std::string_view::npos);
    for (const char16_t c : FromUtf8(name)) {
      FUZZ_CHECK(!IsControlCharacter(c));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) {
    return 0;
  }
  const unsigned choices = data[0];
  const std::vector<std::string_view> parts =
      Split(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), '\0', 9);

  static test::TempDir sandbox;
  const std::filesystem::path save = sandbox.path() / "save";
  std::filesystem::remove_all(save);
  std::filesystem::create_directory(save);
  const std::string root = save.string() + "/";

  // One session for the whole run of the fuzzer: the job state needs one, and nothing is
  // fetched.
  static NetworkSession network;
  JobRequest request;
  request.network = &network;
  AppSettings& settings = request.settings;
  settings.nameMode = static_cast<uint8_t>(choices & 3);
  settings.albumMode = (choices & 4) != 0 ? 1 : 0;
  settings.options = (choices & 8) != 0 ? OPT_SOURCE_NAME_FILE : 0;
  SetFieldText(settings.namePrefix, FromUtf8(parts[3]));
  SetFieldText(settings.nameSuffix, FromUtf8(parts[4]));
  SetFieldText(settings.nameFind, FromUtf8(parts[5]));
  SetFieldText(settings.nameReplace, FromUtf8(parts[6]));
  SetFieldText(settings.albumPrefix, FromUtf8(parts[7]));
  SetFieldText(settings.albumSuffix, FromUtf8(parts[8]));
  JobObserver observer;
  RunningJob running(request, observer);

  // The album name as the page loop takes it from the first page.
  std::u16string page = u"<title>" + FromUtf8(parts[0]) + u"</title>";
  RuleSet rule;
  rule.kstart = u"src=\"";
  rule.kend = u"\"";
  ExtractPage(FromUtf8(parts[1]), page, rule, running.albumName, &ResolveUrlReference);

  DownloadJob& job = running.list;
  job.StartList(FromUtf8(root));
  const std::vector<std::string_view> addresses = Split(parts[2], '\n', 8);
  for (const std::string_view address : addresses) {
    AddPicture(running, FromUtf8(address),
               DecimalText(static_cast<int64_t>(job.picUrls.size() + 1)), u"");
  }
  WriteSourceNames(running);

  if (job.saveDir != job.saveRoot) {
    CheckInside(root, job.saveDir);
  }
  std::set<std::u16string> names;
  for (const std::u16string& name : job.fileNames) {
    FUZZ_CHECK(names.insert(name).second);
    CheckInside(root, PictureSavePath(job.saveDir, name));
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(sandbox.path())) {
    if (entry.path() != save) {
      CheckInside(root, FromUtf8(entry.path().string()));
    }
  }
  return 0;
}
