#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

struct DownloadJob;

// The picUrls of job as GBK lines ended by CR LF (line breaks inside an address
// dropped, so each picture is one line), replacing the file at path as a whole. False, with
// errno set, when the file could not be written completely; an existing file then stays as it
// was.
bool WriteThunderList(const DownloadJob& job, const std::u16string& path);

// The pictures of job in aria2's input-file format, UTF-8: each address (control
// characters, blanks and non-ASCII percent-encoded), then " dir=" the save folder, " out=" its
// file name reduced to a plain name inside that folder, and one " header=" line per line of its
// extra header text. Nothing a picture holds can become a line of its own. False, with errno
// set, when the save folder holds a control character or the file could not be written
// completely.
bool WriteAria2List(const DownloadJob& job, const std::u16string& path);

// The save-path text for a dropped file or folder: the folder holding it when the last part of
// the path has a "." (taken as a file name), else the path itself; ending in "/". Only "/"
// separates folders; "\" is an ordinary character of a name.
std::u16string SaveDirForDroppedPath(std::u16string_view path);

}  // namespace tarnwick
