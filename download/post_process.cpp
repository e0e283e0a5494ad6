#include "download/post_process.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "download/download_job.h"
#include "download/picture_names.h"
#include "download/save_containment.h"
#include "text/file_io.h"
#include "text/text_toolkit.h"
#include "text/unicode.h"

namespace tarnwick {

namespace {

// Bytes of a file that the type test looks at: enough for an SVG's XML declaration, comment and
// document type before its <svg>.
constexpr size_t kHeadBytes = kPictureHeadBytes;

bool IsAsciiBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool StartsWithNoCase(std::string_view text, std::string_view lowerPrefix) {
  if (text.size() < lowerPrefix.size()) {
    return false;
  }
  for (size_t i = 0; i < lowerPrefix.size(); ++i) {
    if (LowerAscii(text[i]) != lowerPrefix[i]) {
      return false;
    }
  }
  return true;
}

// An ISO base media file ("ftyp" box) whose major brand, or one of whose compatible brands
// within head, is AVIF's.
bool IsAvif(std::string_view head) {
  if (head.size() < 12 || head.substr(4, 4) != "ftyp") {
    return false;
  }
  const auto isAvifBrand = [](std::string_view brand) {
    return brand == "avif" || brand == "avis";
  };
  if (isAvifBrand(head.substr(8, 4))) {
    return true;
  }
  const uint32_t boxSize = (static_cast<uint32_t>(static_cast<uint8_t>(head[0])) << 24) |
                           (static_cast<uint32_t>(static_cast<uint8_t>(head[1])) << 16) |
                           (static_cast<uint32_t>(static_cast<uint8_t>(head[2])) << 8) |
                           static_cast<uint32_t>(static_cast<uint8_t>(head[3]));
  const size_t end = std::min<size_t>(boxSize, head.size());
  for (size_t at = 16; at + 4 <= end; at += 4) {
    if (isAvifBrand(head.substr(at, 4))) {
      return true;
    }
  }
  return false;
}

// An SVG document: after a byte-order mark, blanks, an XML declaration, comments and a document
// type, the first element is <svg> (or <prefix:svg>), or the document type names svg.
bool IsSvg(std::string_view head) {
  if (head.substr(0, 3) == "\xEF\xBB\xBF") {
    head.remove_prefix(3);
  }
  for (;;) {
    while (!head.empty() && IsAsciiBlank(head.front())) {
      head.remove_prefix(1);
    }
    if (head.substr(0, 5) == "<?xml" || head.substr(0, 4) == "<!--" ||
        StartsWithNoCase(head, "<!doctype")) {
      if (StartsWithNoCase(head, "<!doctype")) {
        std::string_view name = head.substr(9);
        while (!name.empty() && IsAsciiBlank(name.front())) {
          name.remove_prefix(1);
        }
        if (StartsWithNoCase(name, "svg")) {
          return true;
        }
      }
      const std::string_view close = head.substr(0, 4) == "<!--" ? "-->" : ">";
      const size_t end = head.find(close);
      if (end == std::string_view::npos) {
        return false;
      }
      head.remove_prefix(end + close.size());
      continue;
    }
    if (head.empty() || head.front() != '<') {
      return false;
    }
    size_t nameEnd = 1;
    while (nameEnd < head.size() && !IsAsciiBlank(head[nameEnd]) && head[nameEnd] != '>' &&
           head[nameEnd] != '/') {
      ++nameEnd;
    }
    const std::string_view name = head.substr(1, nameEnd - 1);
    const size_t colon = name.rfind(':');
    const std::string_view local = colon == std::string_view::npos ? name : name.substr(colon + 1);
    return local.size() == 3 && StartsWithNoCase(local, "svg") && nameEnd < head.size();
  }
}

// Text as scripts, pages, style sheets and JSON are: no control byte other than blanks, and
// bytes above 0x7F only as UTF-8 (a sequence cut at the end of head counts as whole).
bool LooksLikeText(std::string_view head) {
  for (size_t i = 0; i < head.size(); ++i) {
    const auto byte = static_cast<uint8_t>(head[i]);
    if (byte < 0x20) {
      if (!IsAsciiBlank(static_cast<char>(byte))) {
        return false;
      }
      continue;
    }
    if (byte == 0x7F) {
      return false;
    }
    if (byte < 0x80) {
      continue;
    }
    size_t follow = 0;
    if (byte >= 0xC2 && byte <= 0xDF) {
      follow = 1;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      follow = 2;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      follow = 3;
    } else {
      return false;
    }
    for (size_t k = 1; k <= follow && i + k < head.size(); ++k) {
      if ((static_cast<uint8_t>(head[i + k]) & 0xC0) != 0x80) {
        return false;
      }
    }
    i += follow;
  }
  return true;
}

// The file of an entry of fileNames: an absolute entry as it is, any other joined to saveDir.
std::u16string EntryPath(const DownloadJob& job, const std::u16string& entry) {
  return entry.starts_with(u'/') ? entry : job.saveDir + entry;
}

}  // namespace

std::u16string_view PictureExtension(std::string_view head) {
  if (IsAvif(head)) {
    return u".avif";
  }
  std::array<uint8_t, 12> b{};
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
      break;
  }
  if (IsSvg(head)) {
    return u".svg";
  }
  return u"";
}

bool IsPictureBody(std::string_view head, std::string_view contentType) {
  if (!PictureExtension(head).empty()) {
    return true;
  }
  if (head.empty() || LooksLikeText(head)) {
    return false;
  }
  // Binary data of a format the table does not know (JPEG XL, HEIC, ...): a picture unless the
  // server names another kind of data.
  std::string_view media = contentType.substr(0, contentType.find(';'));
  while (!media.empty() && IsAsciiBlank(media.front())) {
    media.remove_prefix(1);
  }
  while (!media.empty() && IsAsciiBlank(media.back())) {
    media.remove_suffix(1);
  }
  return media.empty() || StartsWithNoCase(media, "image/") ||
         StartsWithNoCase(media, "application/octet-stream") ||
         StartsWithNoCase(media, "binary/octet-stream");
}

namespace {

// Whether a name's extension already names the type whose usual extension is wanted: the same
// in any letter case (".JPG"), or another usual spelling of it (".jpeg", ".tif").
bool SameType(std::u16string_view current, std::u16string_view wanted) {
  std::u16string lower(current);
  for (char16_t& c : lower) {
    if (c >= u'A' && c <= u'Z') {
      c = static_cast<char16_t>(c - u'A' + u'a');
    }
  }
  if (lower == wanted) {
    return true;
  }
  if (wanted == u".jpg") {
    return lower == u".jpeg" || lower == u".jpe" || lower == u".jfif";
  }
  return wanted == u".tiff" && lower == u".tif";
}

// How many numbered names the fix tries when the name it wants is taken.
constexpr uint64_t kMaxNumberedNames = 100000;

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
  if (SameType(std::u16string_view(path).substr(dot), extension)) {
    return true;
  }
  // A name that is taken (by an earlier run's picture, say) gives way to the next free
  // " (N)" form of it, as when the picture was saved.
  std::u16string newPath = path.substr(0, dot) + std::u16string(extension);
  const NameParts parts = SplitNumberedName(newPath);
  for (uint64_t n = parts.n, tries = 0; tries < kMaxNumberedNames; ++tries) {
    if (tries > 0) {
      newPath = NumberedName(parts.stem, ++n, parts.extension);
    }
    if (insideFolder != nullptr && !IsInsideFolder(*insideFolder, newPath)) {
      errno = 0;  // refused, not failed
      return false;
    }
    errno = 0;
    if (RenameNoReplace(oldPath, ToUtf8(newPath))) {
      path = std::move(newPath);
      return true;
    }
    if (errno != EEXIST) {
      return false;
    }
  }
  return false;
}

}  // namespace

bool FixFileExt(std::u16string& path) {
  return FixExtension(path, nullptr);
}

bool FixFileExt(std::u16string& path, std::u16string_view insideFolder) {
  return FixExtension(path, &insideFolder);
}

size_t FixPicFormat(DownloadJob& job, std::vector<FormatFixFailure>* notRenamed) {
  const size_t count = job.fileNames.size();
  size_t failed = 0;
  for (size_t i = 0; i < count; ++i) {
    std::u16string& entry = job.fileNames[i];
    const std::u16string oldPath = EntryPath(job, entry);
    std::u16string path = oldPath;
    const bool saved = i < job.results.size() && job.results[i].state == PictureState::kSaved;
    // On a failed rename the entry keeps naming the file that is really there.
    errno = 0;
    if (!FixFileExt(path, job.saveRoot)) {
      if (saved) {
        ++failed;
        if (notRenamed != nullptr) {
          notRenamed->push_back({oldPath, errno});
        }
      }
    } else if (path != oldPath) {
      // Only the last part changed, so the entry keeps its own form (plain or absolute).
      const size_t folderLength = oldPath.size() - entry.size();
      entry = path.substr(folderLength);
    }
  }
  return failed;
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
