#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Response bodies as text. Every function here may be called from many threads at once: each
// thread converts with converters of its own (ICU's are not thread-safe), and nothing a call
// chooses (the ANSI code page included) is kept between calls.
namespace tarnwick {

// Code page numbers as the rest of the system names them.
inline constexpr int kCodePageAnsi = 0;  // the ANSI code page of the decoding (AnsiCodePage)
inline constexpr int kCodePageGbk = 936;
inline constexpr int kCodePageBig5 = 950;
inline constexpr int kCodePageEucKr = 51949;
inline constexpr int kCodePageUtf8 = 65001;
inline constexpr int kCodePageGb18030 = 54936;
inline constexpr int kCodePageShiftJis = 932;
inline constexpr int kCodePageEucJp = 51932;

// A page's own label is looked for in <meta> tags of this many first bytes.
inline constexpr std::size_t kMetaScanBytes = 4096;

// The encoding the ANSI code page stands for unless a setting names another (GBK).
inline constexpr char kDefaultAnsiEncoding[] = "windows-936-2000";

// InflateBody produces at most this many bytes; a stream that inflates to more is cut there.
inline constexpr std::size_t kMaxInflatedBytes = std::size_t{256} << 20;

// The text DecodeText gives holds at most this many UTF-16 units (256 MiB), and for a body of
// its own size fewer (HttpFetcher::TextRoom); a page whose text is longer is cut there.
inline constexpr std::size_t kMaxPageTextUnits = kMaxInflatedBytes / sizeof(char16_t);

// The encoding that stands for the ANSI code page ("decoding.ansi_code_page" of tarnwick.ini):
// the code page of a page that is not UTF-8 and names no character set of its own. A value,
// copied into each decoding that needs it; default GBK (936).
class AnsiCodePage {
 public:
  AnsiCodePage() = default;
  // The code page a setting names (see Set); the default for one Set ignores.
  static AnsiCodePage FromSetting(std::string_view nameOrNumber);

  // Takes a code page number above, or an ICU converter name. False, with the code page left as
  // it was, for empty text, 0, an unknown number and a name ICU does not know.
  bool Set(std::string_view nameOrNumber);

  // The ICU converter name.
  const std::string& Encoding() const { return encoding_; }

  friend bool operator==(const AnsiCodePage&, const AnsiCodePage&) = default;

 private:
  std::string encoding_ = kDefaultAnsiEncoding;
};

// The character set of a body whose response declares none (DeclaredCodePage gives 0) and
// whose headers do not hold "charset=GBK" (which always means the ANSI code page).
enum class Charset : uint8_t {
  kAnsi,    // the ANSI code page
  kUtf8,    // code page 65001
  kEucKr,   // code page 51949
  kBig5,    // code page 950
  kDetect,  // UTF-8 when the whole (inflated) body is UTF-8 (IsUtf8), else the ANSI code page
};

// How a body becomes text (HttpFetcher::DecodeText). The defaults are how a page is read.
struct TextDecoding {
  // A body whose response names gzip, x-gzip or deflate (HttpFetcher::compressed) is inflated
  // first; one that does not inflate at its start is taken as it came.
  bool inflate = true;
  Charset charset = Charset::kDetect;
  AnsiCodePage ansi;
};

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

// What ChooseCodePage gives for Charset::kDetect: IsUtf8 of the whole (inflated) body decides.
inline constexpr int kCodePageUndecided = -1;

// The code page a body is decoded in: the one its response declares (DeclaredCodePage of
// responseHeaders and head, the body's first bytes, of which kMetaScanBytes are enough); the
// ANSI code page when the headers hold "charset=GBK"; else the one charset names, or
// kCodePageUndecided for Charset::kDetect.
int ChooseCodePage(std::u16string_view responseHeaders, std::string_view head, Charset charset);

// Bytes of a code page as text (kCodePageAnsi: the code page of ansi); invalid bytes become
// replacement characters; a zero byte ends the text; an unknown code page gives empty text.
std::u16string BytesToText(std::string_view bytes, int codePage,
                           const AnsiCodePage& ansi = AnsiCodePage());

// The lenient one-pass UTF-8 test: false for empty or pure-ASCII input.
bool IsUtf8(std::string_view bytes);

// Text in GBK (code page 936); characters GBK lacks become its replacement character.
std::string TextToGbk(std::u16string_view text);

}  // namespace tarnwick
