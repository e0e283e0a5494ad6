#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick {

// Code page numbers as the rest of the system names them.
inline constexpr int kCodePageAnsi = 0;  // the configured ANSI code page (default GBK)
inline constexpr int kCodePageGbk = 936;
inline constexpr int kCodePageBig5 = 950;
inline constexpr int kCodePageEucKr = 51949;
inline constexpr int kCodePageUtf8 = 65001;

// The encoding the ANSI code page stands for until SetAnsiCodePage names another (GBK).
inline constexpr char kDefaultAnsiEncoding[] = "windows-936-2000";

// InflateBody produces at most this many bytes; a stream that inflates to more is cut there.
inline constexpr std::size_t kMaxInflatedBytes = std::size_t{256} << 20;

// The encoding that stands for the ANSI code page: a code page number above, or an ICU converter
// name. Set once at start-up, before any thread decodes; default GBK (936). A name that ICU
// does not know, or an unknown number, leaves the setting as it was.
void SetAnsiCodePage(std::string_view nameOrNumber);

// Inflates a zlib- or gzip-wrapped deflate stream. ended is true when the stream ended properly;
// the bytes produced are returned in any case. Output is capped (see kMaxInflatedBytes).
std::string InflateBody(std::string_view bytes, bool& ended);

// Bytes of a code page as text; invalid bytes become replacement characters; a zero byte ends
// the text; an unknown code page gives empty text.
std::u16string BytesToText(std::string_view bytes, int codePage);

// The lenient one-pass UTF-8 test: false for empty or pure-ASCII input.
bool IsUtf8(std::string_view bytes);

// Text in GBK (code page 936); characters GBK lacks become its replacement character.
std::string TextToGbk(std::u16string_view text);

}  // namespace tarnwick
