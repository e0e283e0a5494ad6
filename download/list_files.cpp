#include "download/list_files.h"

#include <cerrno>
#include <string>
#include <string_view>

#include "download/download_job.h"
#include "net/text_decoding.h"
#include "text/ascii.h"
#include "text/file_io.h"
#include "text/text_toolkit.h"
#include "text/unicode.h"

namespace tarnwick {

namespace {

bool IsControl(char16_t c) {
  return c < 0x20 || c == 0x7F;
}

// Controls, space and non-ASCII: the bytes an aria2 URI holds as escapes.
constexpr ByteSet kAria2EscapedBytes = ByteSet::Range(0x00, 0x20) | ByteSet::Range(0x7F, 0xFF);

// The address as one aria2 URI: UTF-8, with control characters, blanks and non-ASCII bytes
// percent-encoded, and a leading "#" (a comment to aria2) encoded too.
std::string Aria2Uri(std::u16string_view address) {
  const std::string bytes = ToUtf8(address);
  if (bytes.starts_with('#')) {
    return "%23" + PercentEncode(std::string_view(bytes).substr(1), kAria2EscapedBytes);
  }
  return PercentEncode(bytes, kAria2EscapedBytes);
}

// A plain file name inside the save folder: control characters become "_", only the part after
// the last "/" is kept, blanks at both ends go; "", "." and ".." give the picture's number.
std::string Aria2OutName(std::u16string name, size_t index) {
  for (char16_t& c : name) {
    if (IsControl(c)) {
      c = u'_';
    }
  }
  const size_t slash = name.rfind(u'/');
  if (slash != std::u16string::npos) {
    name.erase(0, slash + 1);
  }
  TrimWhiteSpace(name);
  if (name.empty() || name == u"." || name == u"..") {
    return std::to_string(index + 1) + ".jpg";
  }
  return ToUtf8(name);
}

void AppendHeaderLines(std::string& out, std::u16string_view headers) {
  size_t start = 0;
  while (start <= headers.size()) {
    size_t end = headers.find_first_of(u"\r\n", start);
    if (end == std::u16string_view::npos) {
      end = headers.size();
    }
    std::u16string line;
    for (char16_t c : headers.substr(start, end - start)) {
      if (c == u'\t') {
        line += u' ';
      } else if (!IsControl(c)) {
        line += c;
      }
    }
    TrimWhiteSpace(line);
    if (!line.empty()) {
      out += " header=" + ToUtf8(line) + "\n";
    }
    start = end + 1;
  }
}

bool WriteListFile(const std::u16string& path, std::string_view bytes) {
  std::string fsPath;
  if (!ToFsPath(path, fsPath)) {
    errno = EINVAL;
    return false;
  }
  return WriteFileAtomically(fsPath, bytes);
}

}  // namespace

bool WriteThunderList(const DownloadJob& job, const std::u16string& path) {
  std::string bytes;
  for (const std::u16string& address : job.picUrls) {
    // A line break inside an address would make two list lines of one picture.
    std::u16string line;
    for (char16_t c : address) {
      if (c != u'\r' && c != u'\n') {
        line += c;
      }
    }
    bytes += TextToGbk(line);
    bytes += "\r\n";
  }
  return WriteListFile(path, bytes);
}

bool WriteAria2List(const DownloadJob& job, const std::u16string& path) {
  for (char16_t c : job.saveDir) {
    if (IsControl(c)) {
      errno = EINVAL;
      return false;  // aria2's list cannot name such a folder
    }
  }
  const std::string dirLine =
      job.saveDir.empty() ? std::string() : " dir=" + ToUtf8(job.saveDir) + "\n";
  std::string bytes;
  for (size_t i = 0; i < job.picUrls.size(); ++i) {
    const std::string uri = Aria2Uri(job.picUrls[i]);
    if (uri.empty()) {
      continue;
    }
    bytes += uri + "\n";
    bytes += dirLine;
    const std::u16string name = i < job.fileNames.size() ? job.fileNames[i] : std::u16string();
    bytes += " out=" + Aria2OutName(name, i) + "\n";
    AppendHeaderLines(bytes, job.HeaderOf(i));
  }
  return WriteListFile(path, bytes);
}

std::u16string SaveDirForDroppedPath(std::u16string_view path) {
  std::u16string result(path);  // "\" is part of a name here, like any other character
  const size_t dot = result.rfind(u'.');
  const size_t slash = result.rfind(u'/');
  if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash)) {
    result.resize(slash == std::u16string::npos ? 0 : slash);
    if (result.empty() && slash != std::u16string::npos) {
      return u"/";
    }
  }
  return JoinPath(result, u"");
}

}  // namespace tarnwick
