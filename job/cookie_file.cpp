/*
 * Builds the path of a folder's cookie file, passes loading and saving on to the CookieStore, and
 * turns a result into texts for the user. Loading, saving and warning share one path function, so
 * they name the same file.
 */
#include "job/cookie_file.h"

#include "net/cookie_jar_file.h"

namespace tarnwick {

std::u16string CookieFilePath(const std::u16string& folder) {
  std::u16string path = folder;
  // An empty folder gets no slash: the path stays relative instead of pointing at the file system
  // root.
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

CookieFileNotes NotesOnCookieFile(std::u16string_view path, const CookieFileResult& result,
                                  bool saving) {
  CookieFileNotes notes;
  if (!result.Ok()) {
    notes.failure = saving ? CookieSaveFailedText(path, result.reason)
                           : CookieReadFailedText(path, result.reason);
    return notes;
  }
  if (result.overLimit > 0) {
    notes.overLimit = CookiesOverLimitText(path, result.overLimit);
  }
  if (result.unreadLines > 0 && !result.written) {
    notes.linesKept = CookieLinesKeptText(path, result.unreadLines);
  }
  return notes;
}

std::u16string CookieFileWarning(const std::u16string& folder, const CookieFileResult& result,
                                 bool saving) {
  const CookieFileNotes notes = NotesOnCookieFile(CookieFilePath(folder), result, saving);
  // A failure leaves the other notes empty; linesKept is not passed on here.
  return notes.failure.empty() ? notes.overLimit : notes.failure;
}

}  // namespace tarnwick
