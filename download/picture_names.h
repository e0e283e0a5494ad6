#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The naming rules shared by the picture list, which plans each picture's name, and the workers,
// which take a free name at the moment a file is created.
namespace tarnwick {

// Longest file or folder name, in UTF-8 bytes, that the picture list makes. The file system
// allows 255; the rest is headroom for the longer extension the format fix may give (".tiff"
// for ".jpg"). The HTTP client shortens its temporary name beside the picture by itself.
inline constexpr size_t kMaxNameBytes = 250;

// stem + tail, with stem shortened at a character boundary (never inside a surrogate pair or a
// UTF-8 sequence) so that the whole name is at most maxBytes long in UTF-8. tail is kept whole.
std::u16string FitName(std::u16string_view stem, std::u16string_view tail,
                       size_t maxBytes = kMaxNameBytes);

// The n-th name for a picture whose wanted name is stem + extension: n = 0 gives that name,
// n >= 1 gives stem + " (n)" + extension ("a (1).jpg", "a (2).jpg", ...). Only the last part of a
// path ("/...") is shortened to kMaxNameBytes; the folders before it are kept whole.
std::u16string NumberedName(std::u16string_view stem, uint64_t n, std::u16string_view extension);

// A name split the way NumberedName builds it: "a (3).jpg" gives stem "a", n 3 and extension
// ".jpg"; "a.jpg" gives n 0. The extension is the last "." part of the last path part (empty when
// there is none).
struct NameParts {
  std::u16string stem;
  uint64_t n = 0;
  std::u16string extension;
};
NameParts SplitNumberedName(std::u16string_view name);

// A name taken from the last part of a picture's address: when that ends in the extension of a
// picture format (.jpg .jpeg .jpe .jfif .png .gif .webp .avif .bmp .svg .tif .tiff .ico, in any
// letter case) and has something before it, the part before it and that extension as written
// ("logo.png": "logo", ".png"; "a.JPG": "a", ".JPG"); otherwise the whole part and ".jpg".
struct AddressName {
  std::u16string stem;
  std::u16string extension;
};
AddressName SplitAddressName(std::u16string_view lastPart);

}  // namespace tarnwick
