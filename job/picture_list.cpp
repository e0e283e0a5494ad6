#include "job/picture_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "extract/control_ids.h"
#include "text/file_io.h"
#include "text/text_toolkit.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

bool IsHighSurrogate(char16_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

// UTF-8 length of the character that starts at text[i]; units is set to its UTF-16 length.
// A lone surrogate becomes U+FFFD (3 bytes) in ToUtf8.
size_t Utf8Length(std::u16string_view text, size_t i, size_t& units) {
  const char16_t c = text[i];
  units = 1;
  if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
    units = 2;
    return 4;
  }
  if (c < 0x80) {
    return 1;
  }
  if (c < 0x800) {
    return 2;
  }
  return 3;
}

size_t Utf8Size(std::u16string_view text) {
  size_t bytes = 0;
  size_t units = 0;
  for (size_t i = 0; i < text.size(); i += units) {
    bytes += Utf8Length(text, i, units);
  }
  return bytes;
}

bool StartsWithSlash(std::u16string_view text) {
  return !text.empty() && text.front() == u'/';
}

std::string Utf16Le(std::u16string_view text) {
  std::string bytes;
  bytes.reserve(text.size() * 2);
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>((c >> 8) & 0xFF));
  }
  return bytes;
}

// Appends one line to the source-name file; the first picture of a job creates the file with
// its byte-order mark. A file that cannot be opened or written loses the line, nothing more.
void AppendSourceName(const std::u16string& path, const std::u16string& nameText, bool first) {
  const std::string file = ToUtf8(path);
  const int flags = first ? (O_WRONLY | O_CREAT | O_TRUNC) : (O_WRONLY | O_APPEND);
  const int fd = open(file.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) {
    return;
  }
  std::string bytes;
  if (first) {
    bytes = "\xFF\xFE";
  }
  bytes += Utf16Le(nameText + u"\r\n");
  WriteAll(fd, bytes);
  close(fd);
}

// Keeps host.usedNames equal to the set of the job's file names.
void SyncUsedNames(JobHost& host, const DownloadJob& job) {
  if (job.picUrls.empty() || host.usedNames.size() != job.fileNames.size()) {
    host.usedNames.clear();
    host.usedNames.insert(job.fileNames.begin(), job.fileNames.end());
  }
}

}  // namespace

std::u16string FitName(std::u16string_view stem, std::u16string_view tail, size_t maxBytes) {
  const size_t tailBytes = Utf8Size(tail);
  const size_t room = maxBytes > tailBytes ? maxBytes - tailBytes : 0;
  size_t bytes = 0;
  size_t end = 0;
  size_t units = 0;
  for (size_t i = 0; i < stem.size(); i += units) {
    const size_t n = Utf8Length(stem, i, units);
    if (bytes + n > room) {
      break;
    }
    bytes += n;
    end = i + units;
  }
  std::u16string name(stem.substr(0, end));
  name += tail;
  return name;
}

std::u16string AlbumFileName(std::u16string_view albumName, std::u16string_view extension) {
  return FitName(albumName, extension);
}

void AddPicture(JobHost& host, const std::u16string& address, const std::u16string& nameText,
                const std::u16string& headerText) {
  DownloadJob& job = TheDownloadJob();
  const AppSettings settings = host.Settings();
  const std::u16string number = DecimalText(job.picUrls.size() + 1);
  SyncUsedNames(host, job);

  const bool absolute = StartsWithSlash(nameText);
  std::u16string base;
  if (absolute) {
    base = nameText;
  } else {
    std::u16string stem;
    if (settings.nameMode == 0) {
      stem = nameText;
    } else if (settings.nameMode == 2) {
      const size_t slash = address.rfind(u'/');
      stem = (slash == std::u16string::npos || slash == 0) ? number : address.substr(slash + 1);
    } else {
      stem = number;
    }
    base = FieldText(settings.namePrefix) + stem + FieldText(settings.nameSuffix);
    ReplaceAll(base, u"?1", host.albumName);
    ReplaceAll(base, u"?2", number);
    ReplaceAlternatives(base, FieldText(settings.nameFind), FieldText(settings.nameReplace));
    CleanFileName(base, true);
  }

  if (job.picUrls.empty()) {
    std::u16string folder = settings.albumMode == 0 ? host.albumName : std::u16string();
    folder = FieldText(settings.albumPrefix) + folder + FieldText(settings.albumSuffix);
    ReplaceAll(folder, u"?2", number);
    CleanFileName(folder, false);
    folder = FitName(folder, u"");
    if (!folder.empty()) {
      job.saveDir += folder;
      job.saveDir += u'/';
    }
    mkdir(ToUtf8(job.saveDir).c_str(), 0755);
  }

  // A name from an absolute path keeps its folders whole; only built names are shortened.
  auto candidate = [&](std::u16string_view tail) {
    return absolute ? base + std::u16string(tail) : FitName(base, tail);
  };
  std::u16string name = candidate(u".jpg");
  for (uint64_t counter = 1; host.usedNames.contains(name); ++counter) {
    name = candidate(u" (" + DecimalText(counter) + u").jpg");
  }

  job.picUrls.push_back(address);
  job.fileNames.push_back(name);
  job.picHeaders.push_back(headerText);
  host.usedNames.insert(name);

  host.window.SetText(ctl::kStatus, u"已获取到" + DecimalText(job.picUrls.size()) + u"张图片信息");

  if ((settings.options & OPT_SOURCE_NAME_FILE) != 0) {
    AppendSourceName(job.saveDir + AlbumFileName(host.albumName, u".txt"), nameText,
                     job.picUrls.size() == 1);
  }
}

}  // namespace tarnwick
