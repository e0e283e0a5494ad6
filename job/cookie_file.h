#pragma once

#include <string>
#include <string_view>

#include "net/cookie_store.h"

namespace tarnwick {

// The cookie file of the working folder: the sign-ins of the login browser and the cookies the
// client was sent, in the Netscape cookies.txt format that "tarnwick-cli --cookies" reads and
// writes too. The browser keeps no cookies of its own between runs; this file is where they last.
inline constexpr char16_t kCookieFileName[] = u"cookies.txt";

// "cookies.txt" in folder (a "/" is put between them when missing).
std::u16string CookieFilePath(const std::u16string& folder);

// At start, once the working folder is known and before the first fetch or login: adds the
// cookies of the folder's cookie file to store, the window's network session's
// (CookieStore::Load). A missing file is no failure (kMissing: no sign-in kept yet). A file that
// cannot be read leaves the store as it was, and the window goes on without it; SaveCookieFile
// never writes over it while it stays so.
CookieFileResult LoadCookieFile(CookieStore& store, const std::u16string& folder);

// After each sign-in (the login dialog has closed) and at exit: merges the cookies of store into
// the folder's cookie file (CookieStore::Save), so that a tarnwick-cli run or another window
// that wrote it meanwhile loses nothing. The file is replaced in one step and readable by the
// user alone (mode 0600); kFailed, with the file left as it was, when it cannot be read or
// written.
CookieFileResult SaveCookieFile(CookieStore& store, const std::u16string& folder);

// What there is to tell the user after the cookie file at path was read (saving false) or
// written, by either front end; each text empty when there is nothing to tell of it.
struct CookieFileNotes {
  std::u16string failure;    // the file could not be read, or written
  std::u16string overLimit;  // how many cookies the limits dropped
  std::u16string linesKept;  // how many lines that are no cookies were kept, when not written
};
CookieFileNotes NotesOnCookieFile(std::u16string_view path, const CookieFileResult& result,
                                  bool saving);

// What the window tells the user after LoadCookieFile (saving false) or SaveCookieFile of folder:
// why the file could not be read or written, or how many cookies the limits dropped. Empty when
// there is nothing to tell.
std::u16string CookieFileWarning(const std::u16string& folder, const CookieFileResult& result,
                                 bool saving);

}  // namespace tarnwick
