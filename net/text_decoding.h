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
inline constexpr int kCodePageGb18030 = 54936;
inline constexpr int kCodePageShiftJis = 932;
inline constexpr int kCodePageEucJp = 51932;

// A page's own label is looked for in <meta> tags of this many first bytes.
inline constexpr std::size_t kMetaScanBytes = 4096;

// The encoding the ANSI code page stands for until SetAnsiCodePage names another (GBK).
inline constexpr char kDefaultAnsiEncoding[] = "windows-936-2000";

// InflateBody produces at most this many bytes; a stream that inflates to more is cut there.
inline constexpr std::size_t kMaxInflatedBytes = std::size_t{256} << 20;

// The text DecodeText gives holds at most this many UTF-16 units (256 MiB), and for a body of
// its own size fewer (HttpFetcher::TextRoom); a page whose text is longer is cut there.
inline constexpr std::size_t kMaxPageTextUnits = kMaxInflatedBytes / sizeof(char16_t);

// The encoding that stands for the ANSI code page: a code page number above, or an ICU converter
// name. Set once at start-up, before any thread decodes; default GBK (936). A name that ICU
// does not know, or an unknown number, leaves the setting as it was.
void SetAnsiCodePage(std::string_view nameOrNumber);

// Inflates a zlib- or gzip-wrapped or a raw deflate stream (bytes that start with neither a gzip
// nor a zlib header are taken as raw deflate, as servers send "deflate" both ways). ended is true
// when the stream ended properly; the bytes produced are returned in any case. rejected, when
// given, is set when the bytes failed to inflate at their start (nothing produced): they are not
// compressed at all. Output is capped (see kMaxInflatedBytes).
std::string InflateBody(std::string_view bytes, bool& ended, bool* rejected = nullptr);

// The code page a response declares for itself, when it names UTF-8, GB18030, Big5, EUC-KR,
// Shift_JIS or EUC-JP (WHATWG labels, any letter case): the charset of the Content-Type header,
// or, when that header names no charset, that of the first <meta> carrying one within the first
// kMetaScanBytes of body. 0 when there is no such label (other labels such as ISO-8859-1 or
// windows-1252 give 0 too).
int DeclaredCodePage(std::u16string_view responseHeaders, std::string_view body);

// Bytes of a code page as text; invalid bytes become replacement characters; a zero byte ends
// the text; an unknown code page gives empty text.
std::u16string BytesToText(std::string_view bytes, int codePage);

// The lenient one-pass UTF-8 test: false for empty or pure-ASCII input.
bool IsUtf8(std::string_view bytes);

// Text in GBK (code page 936); characters GBK lacks become its replacement character.
std::string TextToGbk(std::u16string_view text);

}  // namespace tarnwick
