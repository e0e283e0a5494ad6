#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

// Small POSIX file helpers shared by the network client, the download engine and the picture
// list.
namespace tarnwick {

// The path as UTF-8 for the system. False (out untouched) for an empty path or one that holds a
// 0 unit, which the system would silently cut short.
bool ToFsPath(std::u16string_view path, std::string& out);

// folder and name as one path, with a "/" between them unless folder is empty or ends in one.
// JoinPath(folder, u"") is folder with a trailing "/"; an empty folder stays empty.
std::u16string JoinPath(std::u16string_view folder, std::u16string_view name);

// The longest name a file may have on the file systems we write to, in bytes.
inline constexpr size_t kMaxFileNameBytes = 255;

// Every temporary file written beside the file it becomes is named ".<name>.tarnwick-<tag>":
// the marker is what tells it from a user's own file, so that a sweep of stale temporary files
// never takes one of those.
inline constexpr std::string_view kTempNameMarker = ".tarnwick-";

// The hidden temporary name ".<name>.tarnwick-<tag>" for a file about to become name, with name
// shortened (at a UTF-8 character boundary) so that the whole fits in kMaxFileNameBytes.
std::string HiddenTempName(std::string_view name, std::string_view tag);

// Writes bytes to a new file beside path and renames it over path, so that path holds either
// its old content or all of bytes, never a part. False, with path unchanged, no temporary file
// left and errno saying why, when any step fails (a short write on a full disk included).
// A new file gets mode (less the umask). The temporary file, ".<name>.tarnwick-tmp-<pid>-<n>",
// is held under flock(LOCK_EX) while it is open.
bool WriteFileAtomically(const std::string& path, std::string_view bytes, mode_t mode = 0666);

// Writes all of bytes to fd, going on after interrupted or partial writes. False on an error or
// when nothing more can be written.
bool WriteAll(int fd, std::string_view bytes);

// Reads at most maxBytes from the start of the regular file at path. False when it is missing,
// not a regular file or unreadable.
bool ReadFilePrefix(const std::string& path, size_t maxBytes, std::string& bytes);

// Renames from to to, never over an existing file or folder (renameat2 with RENAME_NOREPLACE;
// where the file system lacks it, link + unlink). A rename to the same name succeeds at once.
bool RenameNoReplace(const std::string& from, const std::string& to);

}  // namespace tarnwick
