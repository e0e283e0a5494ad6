#include "download/post_process.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>

#include "download/download_job.h"
#include "download/save_containment.h"
#include "text/file_io.h"
#include "text/unicode.h"

namespace tarnwick {

namespace {

// Bytes of a file that the type test looks at.
constexpr size_t kHeadBytes = 12;

// The file of an entry of fileNames: an absolute entry as it is, any other joined to saveDir.
std::u16string EntryPath(const DownloadJob& job, const std::u16string& entry) {
  return entry.starts_with(u'/') ? entry : job.saveDir + entry;
}

}  // namespace

std::u16string_view PictureExtension(std::string_view head) {
  std::array<uint8_t, kHeadBytes> b{};
  std::memcpy(b.data(), head.data(), std::min(head.size(), b.size()));
  switch (b[0]) {
    case 0xFF:
      return b[1] == 0xD8 ? u".jpg" : u"";
    case 0x89:
      return b[1] == 0x50 ? u".png" : u"";
    case 0x47:
      return b[1] == 0x49 && b[2] == 0x46 ? u".gif" : u"";
    case 0x42:
      return b[1] == 0x4D ? u".bmp" : u"";
    case 0x00:
      if (b[1] != 0x00 || b[3] != 0x00) {
        return u"";
      }
      if (b[4] == 0x00 && (b[2] == 0x02 || b[2] == 0x10)) {
        return u".tga";
      }
      if (b[2] == 0x01 && b[4] == 0x01) {
        return u".ico";
      }
      if (b[2] == 0x02 && b[4] == 0x01) {
        return u".cur";
      }
      return u"";
    case 0x4D:
      return b[1] == 0x4D ? u".tiff" : u"";
    case 0x49:
      return b[1] == 0x49 ? u".tiff" : u"";
    case 0x52:
      return std::memcmp(b.data(), "RIFF", 4) == 0 && std::memcmp(b.data() + 8, "WEBP", 4) == 0
                 ? u".webp"
                 : u"";
    default:
      return u"";
  }
}

namespace {

// FixFileExt; with a folder, the new path must lie inside it.
bool FixExtension(std::u16string& path, const std::u16string_view* insideFolder) {
  std::string oldPath;
  std::string head;
  if (!ToFsPath(path, oldPath) || !ReadFilePrefix(oldPath, kHeadBytes, head)) {
    return false;
  }
  const std::u16string_view extension = PictureExtension(head);
  if (extension.empty()) {
    return true;  // renamed to its own name: nothing changes
  }
  // Only a dot within the last component starts an extension; without one, it is appended.
  const size_t slash = path.rfind(u'/');
  const size_t nameStart = slash == std::u16string::npos ? 0 : slash + 1;
  size_t dot = path.rfind(u'.');
  if (dot == std::u16string::npos || dot < nameStart) {
    dot = path.size();
  }
  std::u16string newPath = path.substr(0, dot);
  newPath += extension;
  if (insideFolder != nullptr && !IsInsideFolder(*insideFolder, newPath)) {
    return false;
  }
  std::string newFsPath = ToUtf8(newPath);
  if (!RenameNoReplace(oldPath, newFsPath)) {
    return false;
  }
  path = std::move(newPath);
  return true;
}

}  // namespace

bool FixFileExt(std::u16string& path) {
  return FixExtension(path, nullptr);
}

bool FixFileExt(std::u16string& path, std::u16string_view insideFolder) {
  return FixExtension(path, &insideFolder);
}

void FixPicFormat(DownloadJob& job) {
  const size_t count = job.fileNames.size();
  for (size_t i = 0; i < count; ++i) {
    std::u16string& entry = job.fileNames[i];
    const std::u16string oldPath = EntryPath(job, entry);
    std::u16string path = oldPath;
    // On a failed rename the entry keeps naming the file that is really there.
    if (FixFileExt(path, job.saveRoot) && path != oldPath) {
      // Only the extension changed, so the entry keeps its own form (plain or absolute).
      entry = path.substr(oldPath.size() - entry.size());
    }
  }
}

void FixPicOrder(const DownloadJob& job) {
  int64_t t = static_cast<int64_t>(std::time(nullptr));
  const size_t count = job.fileNames.size();
  for (size_t i = 0; i < count; ++i, t -= 60) {
    std::string path;
    if (t <= 0 || !ToFsPath(EntryPath(job, job.fileNames[i]), path)) {
      continue;
    }
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
      continue;
    }
    const timespec stamp{static_cast<time_t>(t), 0};
    const std::array<timespec, 2> times{stamp, stamp};
    utimensat(AT_FDCWD, path.c_str(), times.data(), 0);
  }
}

}  // namespace tarnwick
