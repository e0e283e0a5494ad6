/*
 * Builds file names that fit a byte limit and takes them apart again. NumberedName puts counter
 * and extension into a tail and lets FitName shorten only the stem, measuring it in UTF-8 although
 * the text is UTF-16. SplitNumberedName finds stem, counter and extension in such a name, so that
 * counting can go on from there. SplitAddressName applies a stricter rule to names from addresses,
 * where only known picture extensions count.
 */
#include "download/picture_names.h"

#include "text/text_toolkit.h"

namespace tarnwick {
namespace {

bool IsHighSurrogate(char16_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

// UTF-8 length of the character that starts at text[i]; units is set to its UTF-16 length.
// A lone surrogate becomes U+FFFD (3 bytes) in ToUtf8.
size_t Utf8Length(std::u16string_view text, size_t i, size_t& units) {
  const char16_t c = text[i];
  units = 1;
  if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
    units = 2;
    return 4;
  }
  if (c < 0x80) {
    return 1;
  }
  if (c < 0x800) {
    return 2;
  }
  return 3;
}

// Steps by the units Utf8Length reports, so a surrogate pair counts once, as 4 bytes.
size_t Utf8Size(std::u16string_view text) {
  size_t bytes = 0;
  size_t units = 0;
  for (size_t i = 0; i < text.size(); i += units) {
    bytes += Utf8Length(text, i, units);
  }
  return bytes;
}

}  // namespace

std::u16string FitName(std::u16string_view stem, std::u16string_view tail, size_t maxBytes) {
  const size_t tailBytes = Utf8Size(tail);
  // A ".jpg" tail under a limit of 250 leaves 246 bytes, or 82 characters of 3 bytes. A tail over
  // the limit leaves 0, and the result is the tail alone.
  const size_t room = maxBytes > tailBytes ? maxBytes - tailBytes : 0;
  size_t bytes = 0;
  size_t end = 0;
  size_t units = 0;
  for (size_t i = 0; i < stem.size(); i += units) {
    const size_t n = Utf8Length(stem, i, units);
    if (bytes + n > room) {
      break;
    }
    bytes += n;
    end = i + units;
  }
  std::u16string name(stem.substr(0, end));
  name += tail;
  return name;
}

std::u16string NumberedName(std::u16string_view stem, uint64_t n, std::u16string_view extension) {
  std::u16string tail;
  if (n > 0) {
    tail = u" (" + DecimalText(static_cast<int64_t>(n)) + u")";
  }
  tail += extension;
  // The counter is part of the tail, so shortening a long stem never cuts it off: " (12).jpg"
  // takes 9 bytes and leaves the last part 241.
  const size_t slash = stem.rfind(u'/');
  const size_t lastPart = slash == std::u16string_view::npos ? 0 : slash + 1;
  return std::u16string(stem.substr(0, lastPart)) + FitName(stem.substr(lastPart), tail);
}

NameParts SplitNumberedName(std::u16string_view name) {
  NameParts parts;
  const size_t slash = name.rfind(u'/');
  const size_t lastPart = slash == std::u16string_view::npos ? 0 : slash + 1;
  const size_t dot = name.rfind(u'.');
  size_t stemEnd = name.size();
  // A dot in a folder name or at the start of the last part begins no extension, so ".jpg" is all
  // stem.
  if (dot != std::u16string_view::npos && dot > lastPart) {
    parts.extension = std::u16string(name.substr(dot));
    stemEnd = dot;
  }
  std::u16string_view stem = name.substr(0, stemEnd);
  // " (digits)" at the end of the stem is the counter.
  if (stem.size() >= 4 && stem.back() == u')') {
    const size_t open = stem.rfind(u" (");
    // Needs at least one digit between the brackets, and an opening bracket in the last path part:
    // "a ()" stays whole.
    if (open != std::u16string_view::npos && open >= lastPart && open + 3 < stem.size()) {
      uint64_t n = 0;
      bool digits = true;
      for (size_t i = open + 2; i + 1 < stem.size(); ++i) {
        const char16_t c = stem[i];
        // Checked before the digit is added, so n * 10 + 9 still fits in 64 bits; a longer number
        // stays in the stem.
        if (c < u'0' || c > u'9' || n > UINT64_MAX / 10 - 9) {
          digits = false;
          break;
        }
        n = n * 10 + static_cast<uint64_t>(c - u'0');
      }
      // 0 means no counter, so "a (0)" keeps its brackets as part of the stem.
      if (digits && n > 0) {
        parts.n = n;
        stem = stem.substr(0, open);
      }
    }
  }
  parts.stem = std::u16string(stem);
  return parts;
}

AddressName SplitAddressName(std::u16string_view lastPart) {
  static constexpr std::u16string_view kExtensions[] = {u"jpg", u"jpeg", u"jpe",  u"jfif", u"png",
                                                        u"gif", u"webp", u"avif", u"bmp",  u"svg",
                                                        u"tif", u"tiff", u"ico"};
  const size_t dot = lastPart.rfind(u'.');
  if (dot != std::u16string_view::npos && dot > 0) {
    std::u16string lower(lastPart.substr(dot + 1));
    for (char16_t& c : lower) {
      if (c >= u'A' && c <= u'Z') {
        c = static_cast<char16_t>(c - u'A' + u'a');
      }
    }
    for (const std::u16string_view known : kExtensions) {
      if (lower == known) {
        return {std::u16string(lastPart.substr(0, dot)), std::u16string(lastPart.substr(dot))};
      }
    }
  }
  // An unknown ending stays in the stem: "show.php" gives "show.php" and ".jpg".
  return {std::u16string(lastPart), u".jpg"};
}

}  // namespace tarnwick
