/*
 * Builds the path of the cookie file, lets the given store read or write it, and turns the result
 * into a message, empty when there is nothing to report.
 */
#include "app/cookie_file.h"

#include "net/cookie_jar_file.h"

namespace tarnwick {

std::u16string CookieFilePath(const std::u16string& folder) {
  std::u16string path = folder;
  // Both "/a" and "/a/" give "/a/cookies.txt"; an empty folder gives the bare file name, relative
  // to the current directory.
  if (!path.empty() && path.back() != u'/') {
    path += u'/';
  }
  return path + kCookieFileName;
}

CookieFileResult LoadCookieFile(CookieStore& store, const std::u16string& folder) {
  return store.Load(CookieFilePath(folder));
}

CookieFileResult SaveCookieFile(CookieStore& store, const std::u16string& folder) {
  return store.Save(CookieFilePath(folder));
}

std::u16string CookieFileWarning(const std::u16string& folder, const CookieFileResult& result,
                                 bool saving) {
  const std::u16string path = CookieFilePath(folder);
  if (!result.ok()) {
    return saving ? CookieSaveFailedText(path, result.reason)
                  : CookieReadFailedText(path, result.reason);
  }
  if (result.overLimit > 0) {
    return CookiesOverLimitText(path, result.overLimit);
  }
  return {};
}

}  // namespace tarnwick
