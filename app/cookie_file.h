#pragma once

#include <string>

namespace tarnwick {

// The cookie file of the working folder: the sign-ins of the login browser and the cookies the
// client was sent, in the Netscape cookies.txt format that "tarnwick-cli --cookies" reads too.
// The browser keeps no cookies of its own between runs; this file is where they last.
inline constexpr char16_t kCookieFileName[] = u"cookies.txt";

// "cookies.txt" in folder (a "/" is put between them when missing).
std::u16string CookieFilePath(const std::u16string& folder);

// At start, once the working folder is known and before the first fetch or login: adds the
// cookies of the folder's cookie file to CookieStore::Instance(). True when the file was read
// or does not exist yet; false when it exists but cannot be read (the store is then unchanged).
bool LoadCookieFile(const std::u16string& folder);

// After each sign-in (the login dialog has closed; OpenLoginBrowser does it) and at exit:
// writes every cookie of CookieStore::Instance(), session cookies included, to the folder's
// cookie file. The file is replaced in one step and readable by the user alone (mode 0600);
// false, with an existing file left as it was, when it cannot be written.
bool SaveCookieFile(const std::u16string& folder);

}  // namespace tarnwick
