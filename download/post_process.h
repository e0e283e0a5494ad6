#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

struct DownloadJob;

// Gives every saved picture of job the extension of its real type and updates its entry in
// fileNames; no new name lies outside the job's save folder. A name whose extension already names
// that type in another spelling (".JPG", ".jpeg") is kept; a new name that is taken (by an
// earlier run's picture) gives way to its next free " (N)" form. Answers how many saved pictures
// (PictureState::kSaved) could not be renamed, and puts each of them in notRenamed (when given)
// with the errno of the failure (0 when the new name was refused for lying outside the save
// folder). Runs on the job thread after the manager has ended.
struct FormatFixFailure {
  std::u16string path;  // the picture's file, as it still is
  int error = 0;
};
size_t FixPicFormat(DownloadJob& job, std::vector<FormatFixFailure>* notRenamed = nullptr);

// Renames the file at path (never over an existing file: a taken name gives way to its next free
// " (N)" form) to the extension its first bytes call for, unless its extension is a spelling of
// that one already; path then holds the new path. True when the file has its extension (or its
// type was not recognised), false when it could not be read or renamed.
bool FixFileExt(std::u16string& path);
// The same, refusing (false, path unchanged) a new path that does not lie inside insideFolder
// (see download/save_containment.h).
bool FixFileExt(std::u16string& path, std::u16string_view insideFolder);

// How many of a file's first bytes the type tests below need.
inline constexpr size_t kPictureHeadBytes = 1024;

// The extension (".jpg", ".png", ".gif", ".bmp", ".tga", ".ico", ".cur", ".tiff", ".webp",
// ".avif", ".svg") that the first bytes of a file call for; empty when they match no known type.
// Bytes the file does not have count as 0. An SVG is told by its first element (after any XML
// declaration, comments and document type within head), an AVIF by its "ftyp" brands.
std::u16string_view PictureExtension(std::string_view head);

// Whether a body whose first bytes are head (up to kPictureHeadBytes of them), sent with the
// Content-Type contentType (empty when none came), is a picture: its bytes are one of
// PictureExtension's types; or they are binary data of another kind (not text: HTML, scripts,
// style sheets, JSON and plain text are never pictures, whatever the server calls them) and the
// server calls them image/*, application/octet-stream or nothing. An empty body is no picture.
bool IsPictureBody(std::string_view head, std::string_view contentType);

// Stamps the saved pictures of job so that newest-first order is list order: picture i gets
// now - 60*i. Job thread, after the manager has ended.
void FixPicOrder(const DownloadJob& job);

}  // namespace tarnwick
