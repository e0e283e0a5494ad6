/*
 * Strips the folder from the path as a literal prefix and checks what remains one name at a time,
 * so a single bad name refuses the whole path.
 */
#include "download/save_containment.h"

#include "download/download_job.h"
#include "text/file_io.h"
#include "text/unicode.h"

namespace tarnwick {

bool IsInsideFolder(std::u16string_view folder, std::u16string_view path) {
  // Without the closing "/", folder "/a/b" would also accept "/a/bc/x".
  if (folder.empty() || folder.back() != u'/' || !path.starts_with(folder)) {
    return false;
  }
  std::u16string_view rest = path.substr(folder.size());
  if (rest.ends_with(u'/')) {
    rest.remove_suffix(1);
  }
  if (rest.empty()) {
    return false;  // the folder itself
  }
  for (;;) {
    const size_t slash = rest.find(u'/');
    const std::u16string_view name = rest.substr(0, slash);
    // An empty name means a doubled "/": "x//y" gives "x", then an empty name, and is refused.
    if (name.empty() || name == u"." || name == u".." ||
        name.find(u'\0') != std::u16string_view::npos || ToUtf8(name).size() > kMaxFileNameBytes) {
      return false;
    }
    if (slash == std::u16string_view::npos) {
      return true;
    }
    rest.remove_prefix(slash + 1);
  }
}

bool IsInsideSaveFolder(const DownloadJob& job, std::u16string_view path) {
  return IsInsideFolder(job.saveRoot, path);
}

}  // namespace tarnwick
