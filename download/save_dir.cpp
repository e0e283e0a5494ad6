/*
 * Turns a folder as typed into an absolute path ending in "/", then creates it level by level from
 * the root down. Normalising must come first, because the creating loop takes each "/" as the end
 * of a level and would miss the last one without the closing "/". The first failure stops the
 * loop, and levels made before it stay.
 */
#include "download/save_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "text/file_io.h"
#include "text/text_toolkit.h"
#include "text/unicode.h"

namespace tarnwick {

namespace {

std::u16string HomeFolder() {
  const char* home = std::getenv("HOME");
  return home == nullptr ? std::u16string() : FromUtf8(home);
}

std::u16string CurrentFolder() {
  std::string buffer(4096, '\0');
  if (getcwd(buffer.data(), buffer.size()) == nullptr) {
    return {};
  }
  buffer.resize(buffer.find('\0'));
  return FromUtf8(buffer);
}

// 0 when a folder exists at path afterwards (found or created), else the error number.
int EnsureFolder(std::u16string_view folder) {
  // c_str() would end at the 0 unit, and a shorter path than the one asked for would be created.
  if (folder.find(u'\0') != std::u16string_view::npos) {
    return EINVAL;
  }
  const std::string path = ToUtf8(folder);
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) {
    return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
  }
  if (mkdir(path.c_str(), 0777) == 0) {
    return 0;
  }
  // Saved at once, since the second stat may overwrite errno.
  const int error = errno;
  // Another process may have made it meanwhile.
  if (error == EEXIST && stat(path.c_str(), &info) == 0) {
    return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
  }
  return error;
}

}  // namespace

void NormaliseSaveDir(std::u16string& path, const std::u16string& startFolder) {
  TrimWhiteSpace(path);
  if (path == u"~" || path.starts_with(u"~/")) {
    const std::u16string home = HomeFolder();
    if (!home.empty()) {
      // "~/Pics" drops two units and joins "Pics" to the home folder; a bare "~" drops one and
      // joins nothing. Without HOME the "~" stays and counts as a relative name.
      path = JoinPath(home, std::u16string_view(path).substr(path.size() > 1 ? 2 : 1));
    }
  }
  if (!path.starts_with(u'/')) {
    path = JoinPath(startFolder.starts_with(u'/') ? startFolder : CurrentFolder(), path);
  }
  if (!path.ends_with(u'/')) {
    path += u'/';
  }
}

bool PrepareSaveDir(std::u16string& path, const std::u16string& startFolder,
                    std::u16string& failedFolder, int* error) {
  NormaliseSaveDir(path, startFolder);
  // Each "/" after the root ends one folder level; the root itself is never tested.
  for (size_t slash = path.find(u'/', 1); slash != std::u16string::npos;
       slash = path.find(u'/', slash + 1)) {
    // "/a//b/" tests "/a" at index 2, skips index 3 and tests "/a//b" at index 5.
    if (path[slash - 1] == u'/') {
      continue;  // "//": the same level again
    }
    const std::u16string folder = path.substr(0, slash);
    if (const int failure = EnsureFolder(folder); failure != 0) {
      failedFolder = folder;
      if (error != nullptr) {
        *error = failure;
      }
      return false;
    }
  }
  return true;
}

}  // namespace tarnwick
