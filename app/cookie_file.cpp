#include "app/cookie_file.h"

#include <sys/stat.h>

#include <cerrno>

#include "net/cookie_store.h"
#include "text/file_io.h"

namespace tarnwick {

std::u16string CookieFilePath(const std::u16string& folder) {
  std::u16string path = folder;
  if (!path.empty() && path.back() != u'/') {
    path += u'/';
  }
  return path + kCookieFileName;
}

bool LoadCookieFile(const std::u16string& folder) {
  const std::u16string path = CookieFilePath(folder);
  std::string fsPath;
  if (!ToFsPath(path, fsPath)) {
    return false;
  }
  struct stat info {};
  if (lstat(fsPath.c_str(), &info) != 0 && errno == ENOENT) {
    return true;  // no sign-in kept yet
  }
  return CookieStore::Instance().Load(path);
}

bool SaveCookieFile(const std::u16string& folder) {
  return CookieStore::Instance().Save(CookieFilePath(folder));
}

}  // namespace tarnwick
