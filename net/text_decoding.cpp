#include "net/text_decoding.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>
#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <iterator>
#include <map>
#include <memory>
#include <utility>

#include "net/http_fetcher.h"
#include "text/ascii.h"
#include "text/text_toolkit.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

// Window bits for inflateInit2: a 32 KiB window, zlib or gzip wrapper recognised.
constexpr int kInflateWindowBits = 15 + 32;
// Output area offered to each inflate call, and so the bytes decoded at a time. zlib copies the
// last 32 KiB of each call's output into its window, an eighth of a step this size.
constexpr std::size_t kStepBytes = std::size_t{256} << 10;
// While a page may still be UTF-8 or not, up to this many of its bytes are held undecoded; past
// that it is decoded as UTF-8 and, should a later byte rule that out, decoded again.
constexpr std::size_t kUndecidedBytes = std::size_t{1} << 20;

constexpr char kUtf8Encoding[] = "UTF-8";

// The ICU converter name for a Windows code page number (kCodePageAnsi: ansi's); empty when
// unknown.
std::string EncodingOf(int codePage, const AnsiCodePage& ansi) {
  switch (codePage) {
    case kCodePageAnsi:
      return ansi.Encoding();
    case kCodePageGbk:
      return "windows-936-2000";
    case kCodePageBig5:
      return "windows-950-2000";
    case 949:
    case kCodePageEucKr:
      return "windows-949-2000";
    case kCodePageUtf8:
      return kUtf8Encoding;
    case kCodePageGb18030:
      return "gb18030";
    case kCodePageShiftJis:
      return "ibm-943_P15A-2003";  // windows-31j, what browsers decode Shift_JIS as
    case kCodePageEucJp:
      return "euc-jp-2007";
    default:
      return codePage > 0 ? "cp" + std::to_string(codePage) : std::string();
  }
}

// Converters opened by this thread, by name (UConverter is not thread-safe). Each conversion
// resets the converter it takes, so what one decoding leaves in it never reaches the next: the
// cache saves opening converters and holds nothing a caller could see.
class ConverterCache {
 public:
  ~ConverterCache() {
    for (auto& [name, converter] : converters_) {
      if (converter != nullptr) {
        ucnv_close(converter);
      }
    }
  }

  // The converter for name, or nullptr when ICU has none.
  UConverter* Get(const std::string& name) {
    auto it = converters_.find(name);
    if (it == converters_.end()) {
      UErrorCode status = U_ZERO_ERROR;
      UConverter* converter = ucnv_open(name.c_str(), &status);
      if (U_FAILURE(status)) {
        converter = nullptr;
      }
      it = converters_.emplace(name, converter).first;
    }
    return it->second;
  }

 private:
  std::map<std::string, UConverter*> converters_;
};

UConverter* ThreadConverter(const std::string& name) {
  thread_local ConverterCache cache;
  return cache.Get(name);
}

bool KnownEncoding(const std::string& name) {
  return ThreadConverter(name) != nullptr;
}

// Encodings ICU knows that map every byte 00-7F to the same code point. Text of such bytes only
// is widened without a converter, so a pure-ASCII page never loads ICU's conversion tables.
bool AsciiCompatible(std::string_view name) {
  static constexpr std::string_view kNames[] = {
      "windows-936-2000", "windows-950-2000", "windows-949-2000", kUtf8Encoding, "GBK",
      "gb18030",          "euc-jp-2007"};
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

bool AllAscii(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::u16string ConvertToText(UConverter* converter, std::string_view bytes) {
  std::u16string text(bytes.size() + 1, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = ucnv_toUChars(converter, text.data(), static_cast<int32_t>(text.size()),
                                 bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    text.assign(static_cast<std::size_t>(length) + 1, u'\0');
    status = U_ZERO_ERROR;
    length = ucnv_toUChars(converter, text.data(), static_cast<int32_t>(text.size()), bytes.data(),
                           static_cast<int32_t>(bytes.size()), &status);
  }
  if (U_FAILURE(status)) {
    return {};
  }
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// Window bits for a raw deflate stream (no wrapper).
constexpr int kRawInflateWindowBits = -15;

// A gzip member (1F 8B) or a zlib stream (deflate method, window at most 32 KiB, header check).
bool HasZlibOrGzipHeader(std::string_view bytes) {
  if (bytes.size() < 2) {
    return false;
  }
  const auto first = static_cast<unsigned char>(bytes[0]);
  const auto second = static_cast<unsigned char>(bytes[1]);
  if (first == 0x1F && second == 0x8B) {
    return true;
  }
  return (first & 0x0F) == 8 && (first >> 4) <= 7 && ((first << 8) | second) % 31 == 0;
}

// The first occurrence of lowerKey in text at or after from, letters compared in any case.
std::size_t FindNoCase(std::string_view text, std::string_view lowerKey, std::size_t from) {
  for (std::size_t i = from; i + lowerKey.size() <= text.size(); ++i) {
    if (StartsWithNoCase(text.substr(i), lowerKey)) {
      return i;
    }
  }
  return std::string_view::npos;
}

// The value of the first "charset=" in text (blanks around "=" and quotes allowed). False when
// text names no charset.
bool CharsetParameter(std::string_view text, std::string_view& label) {
  for (std::size_t at = FindNoCase(text, "charset", 0); at != std::string_view::npos;
       at = FindNoCase(text, "charset", at + 1)) {
    std::size_t i = at + 7;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
      ++i;
    }
    if (i >= text.size() || text[i] != '=') {
      continue;
    }
    ++i;
    while (i < text.size() &&
           (text[i] == ' ' || text[i] == '\t' || text[i] == '"' || text[i] == '\'')) {
      ++i;
    }
    std::size_t end = i;
    while (end < text.size() && text[end] != '"' && text[end] != '\'' && text[end] != ';' &&
           text[end] != ' ' && text[end] != '\t' && text[end] != '>' && text[end] != '/' &&
           text[end] != '\r' && text[end] != '\n' && text[end] != ',') {
      ++end;
    }
    if (end > i) {
      label = text.substr(i, end - i);
      return true;
    }
  }
  return false;
}

// The code page of a label for one of the six character sets a label may choose; 0 otherwise.
int CodePageOfLabel(std::string_view label) {
  struct Entry {
    std::string_view label;
    int codePage;
  };
  static constexpr Entry kLabels[] = {
      {"utf-8", kCodePageUtf8},
      {"utf8", kCodePageUtf8},
      {"unicode-1-1-utf-8", kCodePageUtf8},
      {"gb18030", kCodePageGb18030},
      {"big5", kCodePageBig5},
      {"big5-hkscs", kCodePageBig5},
      {"cn-big5", kCodePageBig5},
      {"csbig5", kCodePageBig5},
      {"x-x-big5", kCodePageBig5},
      {"euc-kr", kCodePageEucKr},
      {"cseuckr", kCodePageEucKr},
      {"csksc56011987", kCodePageEucKr},
      {"iso-ir-149", kCodePageEucKr},
      {"korean", kCodePageEucKr},
      {"ks_c_5601-1987", kCodePageEucKr},
      {"ks_c_5601-1989", kCodePageEucKr},
      {"ksc5601", kCodePageEucKr},
      {"ksc_5601", kCodePageEucKr},
      {"windows-949", kCodePageEucKr},
      {"shift_jis", kCodePageShiftJis},
      {"shift-jis", kCodePageShiftJis},
      {"sjis", kCodePageShiftJis},
      {"csshiftjis", kCodePageShiftJis},
      {"ms932", kCodePageShiftJis},
      {"ms_kanji", kCodePageShiftJis},
      {"windows-31j", kCodePageShiftJis},
      {"x-sjis", kCodePageShiftJis},
      {"euc-jp", kCodePageEucJp},
      {"cseucpkdfmtjapanese", kCodePageEucJp},
      {"x-euc-jp", kCodePageEucJp},
  };
  for (const Entry& entry : kLabels) {
    if (EqualsNoCase(label, entry.label)) {
      return entry.codePage;
    }
  }
  return 0;
}

// A page's bytes in steps of at most kStepBytes: the body as it is, or what it inflates to (a
// zlib or gzip stream, or raw deflate, as InflateBody takes them), at most kMaxInflatedBytes.
class BodySteps {
 public:
  // With inflate false the body is handed over as it is. With rawWhenRejected, a body that fails
  // to inflate at its start is handed over as it is too.
  BodySteps(std::string_view body, bool inflate, bool rawWhenRejected)
      : body_(body), input_(body), rawWhenRejected_(rawWhenRejected) {
    if (!inflate) {
      return;
    }
    const int windowBits = HasZlibOrGzipHeader(body) ? kInflateWindowBits : kRawInflateWindowBits;
    if (inflateInit2_(&stream_, windowBits, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) !=
        Z_OK) {
      done_ = true;
      return;
    }
    inflating_ = true;
    area_ = std::make_unique<char[]>(kStepBytes);
  }

  ~BodySteps() {
    if (inflating_) {
      inflateEnd(&stream_);
    }
  }

  BodySteps(const BodySteps&) = delete;
  BodySteps& operator=(const BodySteps&) = delete;

  // The next bytes, valid until the next call; empty when there are no more.
  std::string_view Next() {
    if (done_) {
      return {};
    }
    if (!inflating_) {
      const std::string_view piece = input_.substr(0, kStepBytes);
      input_.remove_prefix(piece.size());
      done_ = input_.empty();
      return piece;
    }
    std::size_t produced = 0;
    while (produced == 0 && !done_) {
      if (stream_.avail_in == 0 && !input_.empty()) {
        const std::size_t part = std::min<std::size_t>(input_.size(), UINT_MAX);
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input_.data()));
        stream_.avail_in = static_cast<uInt>(part);
        input_.remove_prefix(part);
      }
      stream_.next_out = reinterpret_cast<Bytef*>(area_.get());
      stream_.avail_out = static_cast<uInt>(kStepBytes);
      const int result = inflate(&stream_, Z_NO_FLUSH);
      produced = kStepBytes - stream_.avail_out;
      if (produced_ + produced > kMaxInflatedBytes) {
        produced = kMaxInflatedBytes - produced_;
        produced_ = kMaxInflatedBytes;
        done_ = true;
        break;
      }
      produced_ += produced;
      if (result == Z_STREAM_END) {
        ended_ = true;
        done_ = true;
      } else if (result != Z_OK) {
        rejected_ = produced_ == 0 && (result == Z_DATA_ERROR || result == Z_NEED_DICT);
        done_ = true;
      }
    }
    if (rejected_ && rawWhenRejected_) {
      inflateEnd(&stream_);
      inflating_ = false;
      done_ = false;
      input_ = body_;
      return Next();
    }
    return {area_.get(), produced};
  }

  // All bytes there are to hand over, as far as the steps so far tell (from the ratio of the
  // first step for a stream that goes on), at most kMaxInflatedBytes.
  std::size_t EstimatedBytes() const {
    if (!inflating_) {
      return body_.size();
    }
    if (done_ || stream_.total_in == 0) {
      return produced_;
    }
    const double ratio = static_cast<double>(produced_) / static_cast<double>(stream_.total_in);
    const double estimate = ratio * static_cast<double>(body_.size()) * 1.125 + kStepBytes;
    return estimate >= static_cast<double>(kMaxInflatedBytes) ? kMaxInflatedBytes
                                                              : static_cast<std::size_t>(estimate);
  }

  // The body itself when it is handed over as it is; otherwise nullptr.
  const std::string_view* Body() const { return inflating_ ? nullptr : &body_; }

  bool Ended() const { return ended_; }
  bool Rejected() const { return rejected_; }

 private:
  std::string_view body_;
  std::string_view input_;  // not yet handed over (or to zlib)
  bool rawWhenRejected_;
  z_stream stream_{};
  bool inflating_ = false;
  bool done_ = false;
  bool ended_ = false;
  bool rejected_ = false;
  std::size_t produced_ = 0;
  std::unique_ptr<char[]> area_;
};

// IsUtf8 over bytes handed over in pieces.
class Utf8Check {
 public:
  void Add(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size() && valid_; ++i) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      if (expected_ > 0) {
        if ((byte & 0xC0) != 0x80) {
          valid_ = false;
        }
        --expected_;
        continue;
      }
      if (byte < 0x80) {
        continue;
      }
      allAscii_ = false;
      if (byte >= 0xFC && byte <= 0xFD) {
        expected_ = 5;
      } else if (byte >= 0xF8) {  // F8 to FB, FE and FF
        expected_ = 4;
      } else if (byte >= 0xF0) {
        expected_ = 3;
      } else if (byte >= 0xE0) {
        expected_ = 2;
      } else if (byte >= 0xC0) {
        expected_ = 1;
      } else {
        valid_ = false;  // a continuation byte cannot start a character
      }
    }
  }

  // No byte so far rules UTF-8 out.
  bool Open() const { return valid_; }
  bool AllAscii() const { return allAscii_; }
  // IsUtf8 of all bytes added.
  bool Utf8() const { return valid_ && expected_ == 0 && !allAscii_; }

 private:
  int expected_ = 0;
  bool valid_ = true;
  bool allAscii_ = true;
};

// Decodes bytes of one code page handed over in pieces into text, giving what BytesToText gives
// for all of them at once, except that the text ends at maxUnits.
class TextWriter {
 public:
  TextWriter(std::u16string& text, int codePage, const AnsiCodePage& ansi, std::size_t maxUnits)
      : text_(text), maxUnits_(maxUnits) {
    const std::string name = EncodingOf(codePage, ansi);
    if (name.empty()) {
      complete_ = true;
      return;
    }
    widenAscii_ = AsciiCompatible(name);
    utf8_ = name == kUtf8Encoding;
    if (!utf8_) {
      converter_ = ThreadConverter(name);
      if (converter_ == nullptr) {
        complete_ = true;
        return;
      }
      ucnv_resetToUnicode(converter_);
    }
  }

  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  // Adds the next bytes. False once the text is complete: a zero byte came, or the cap is met.
  bool Add(std::string_view bytes) {
    if (complete_) {
      return false;
    }
    const std::size_t zero = bytes.find('\0');
    const bool last = zero != std::string_view::npos;
    bytes = bytes.substr(0, zero);
    do {
      const std::size_t room = maxUnits_ - std::min(text_.size(), maxUnits_);
      if (room == 0 && !bytes.empty()) {
        cut_ = true;
        Complete();
        return false;
      }
      // At most one unit comes of each byte, so the piece cannot take the text past the cap.
      const std::string_view piece = bytes.substr(0, room);
      bytes.remove_prefix(piece.size());
      Decode(piece, last && bytes.empty());
      if (complete_) {
        return false;
      }
    } while (!bytes.empty());
    if (last) {
      Complete();
    }
    return !complete_;
  }

  // The bytes are all there: an unfinished character at their end is decoded as such.
  void Finish() {
    if (!complete_) {
      Add(std::string_view("", 1));  // the zero byte that ends the text
    }
  }

  // The text met the cap: bytes were left over.
  bool Cut() const { return cut_; }

 private:
  void Decode(std::string_view bytes, bool flush) {
    if (widenAscii_) {
      const auto nonAscii = std::find_if(
          bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
      text_.append(bytes.begin(), nonAscii);
      bytes.remove_prefix(static_cast<std::size_t>(nonAscii - bytes.begin()));
      widenAscii_ = bytes.empty();
    }
    // While every byte was ASCII nothing went to the decoder, so there is nothing to flush
    // either (and the text is not grown for a flush that adds nothing).
    if (bytes.empty() && (!flush || widenAscii_)) {
      return;
    }
    if (utf8_) {
      AddUtf8(bytes, flush);
    } else {
      AddConverted(bytes, flush);
    }
  }

  void Complete() {
    complete_ = true;
    if (text_.size() > maxUnits_) {
      text_.resize(maxUnits_);
      cut_ = true;
    }
    if (cut_ && !text_.empty() && text_.back() >= 0xD800 && text_.back() <= 0xDBFF) {
      text_.pop_back();  // half of a pair
    }
  }

  // A character is never split between two conversions: a piece ends before the last lead
  // byte when fewer than four bytes follow it, and a piece that starts with continuation bytes
  // gives them to the character held back.
  void AddUtf8(std::string_view bytes, bool flush) {
    if (!carry_.empty()) {
      std::size_t take = 0;
      while (take < bytes.size() && carry_.size() < 4 &&
             (static_cast<unsigned char>(bytes[take]) & 0xC0) == 0x80) {
        carry_ += bytes[take++];
      }
      bytes.remove_prefix(take);
      if (!flush && bytes.empty() && carry_.size() < 4) {
        return;
      }
      AppendUtf8(carry_);
      carry_.clear();
    }
    std::size_t keep = 0;
    for (std::size_t back = 1; !flush && back <= 3 && back <= bytes.size(); ++back) {
      const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
      if ((byte & 0xC0) != 0x80) {
        keep = byte >= 0xC0 ? back : 0;
        break;
      }
    }
    AppendUtf8(bytes.substr(0, bytes.size() - keep));
    carry_.assign(bytes.substr(bytes.size() - keep));
  }

  void AppendUtf8(std::string_view bytes) {
    if (bytes.empty()) {
      return;
    }
    const std::size_t start = text_.size();
    text_.resize(start + bytes.size() + 1);  // never more UTF-16 units than UTF-8 bytes
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(text_.data() + start, static_cast<int32_t>(bytes.size() + 1), &length,
                         bytes.data(), static_cast<int32_t>(bytes.size()), 0xFFFD, nullptr,
                         &status);
    text_.resize(start + (U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0));
  }

  void AddConverted(std::string_view bytes, bool flush) {
    const char* source = bytes.data();
    const char* const sourceEnd = source + bytes.size();
    while (true) {
      const std::size_t start = text_.size();
      const std::size_t room = maxUnits_ + 1 - start;
      text_.resize(start + std::min(room, static_cast<std::size_t>(sourceEnd - source) + 16));
      UChar* target = text_.data() + start;
      UErrorCode status = U_ZERO_ERROR;
      ucnv_toUnicode(converter_, &target, text_.data() + text_.size(), &source, sourceEnd, nullptr,
                     flush, &status);
      text_.resize(static_cast<std::size_t>(target - text_.data()));
      if (status == U_BUFFER_OVERFLOW_ERROR && text_.size() <= maxUnits_) {
        continue;
      }
      if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR) {
        text_.clear();
        complete_ = true;
      } else if (text_.size() > maxUnits_) {
        Complete();
      }
      return;
    }
  }

  std::u16string& text_;
  const std::size_t maxUnits_;
  UConverter* converter_ = nullptr;
  bool utf8_ = false;
  bool widenAscii_ = false;  // every byte so far was ASCII, which this code page keeps
  bool complete_ = false;
  bool cut_ = false;  // the text met the cap
  std::string carry_;
};

// Decodes what is left of steps after the bytes first into text, at most maxUnits of it. True
// when the text was cut there.
bool DecodeSteps(BodySteps& steps, std::string_view first, int codePage, const AnsiCodePage& ansi,
                 std::u16string& text, std::size_t maxUnits) {
  TextWriter writer(text, codePage, ansi, maxUnits);
  if (!writer.Add(first)) {
    return writer.Cut();
  }
  for (std::string_view piece = steps.Next(); !piece.empty(); piece = steps.Next()) {
    if (!writer.Add(piece)) {
      return writer.Cut();
    }
  }
  writer.Finish();
  return writer.Cut();
}

}  // namespace

AnsiCodePage AnsiCodePage::FromSetting(std::string_view nameOrNumber) {
  AnsiCodePage ansi;
  ansi.Set(nameOrNumber);
  return ansi;
}

bool AnsiCodePage::Set(std::string_view nameOrNumber) {
  std::string name(nameOrNumber);
  int number = 0;
  const auto [end, error] =
      std::from_chars(nameOrNumber.data(), nameOrNumber.data() + nameOrNumber.size(), number);
  if (!nameOrNumber.empty() && error == std::errc() &&
      end == nameOrNumber.data() + nameOrNumber.size()) {
    if (number == kCodePageAnsi) {
      return false;
    }
    name = EncodingOf(number, *this);
  }
  if (name.empty() || (!AsciiCompatible(name) && !KnownEncoding(name))) {
    return false;
  }
  encoding_ = std::move(name);
  return true;
}

std::string InflateBody(std::string_view bytes, bool& ended, bool* rejected) {
  BodySteps steps(bytes, true, false);
  std::string out;
  for (std::string_view piece = steps.Next(); !piece.empty(); piece = steps.Next()) {
    if (out.empty()) {
      out.reserve(steps.EstimatedBytes());
    }
    out.append(piece);
  }
  ended = steps.Ended();
  if (rejected != nullptr) {
    *rejected = steps.Rejected();
  }
  return out;
}

int DeclaredCodePage(std::u16string_view responseHeaders, std::string_view body) {
  const std::string headers = ToUtf8(responseHeaders);
  std::string_view label;
  bool headerNamesCharset = false;
  std::size_t start = 0;
  while (start < headers.size() && !headerNamesCharset) {
    std::size_t end = headers.find('\n', start);
    if (end == std::string::npos) {
      end = headers.size();
    }
    const std::string_view line = std::string_view(headers).substr(start, end - start);
    start = end + 1;
    if (StartsWithNoCase(line, "content-type:")) {
      headerNamesCharset = CharsetParameter(line, label);
    }
  }
  if (!headerNamesCharset) {
    const std::string_view head = body.substr(0, kMetaScanBytes);
    for (std::size_t at = FindNoCase(head, "<meta", 0); at != std::string_view::npos;
         at = FindNoCase(head, "<meta", at + 1)) {
      const std::size_t close = head.find('>', at);
      const std::string_view tag =
          head.substr(at, close == std::string_view::npos ? std::string_view::npos : close - at);
      if (CharsetParameter(tag, label)) {
        break;
      }
    }
  }
  return CodePageOfLabel(label);
}

int ChooseCodePage(std::u16string_view responseHeaders, std::string_view head, Charset charset) {
  if (const int declared = DeclaredCodePage(responseHeaders, head); declared != 0) {
    return declared;
  }
  if (responseHeaders.find(u"charset=GBK") != std::u16string_view::npos) {
    return kCodePageAnsi;
  }
  switch (charset) {
    case Charset::kAnsi:
      return kCodePageAnsi;
    case Charset::kUtf8:
      return kCodePageUtf8;
    case Charset::kEucKr:
      return kCodePageEucKr;
    case Charset::kBig5:
      return kCodePageBig5;
    case Charset::kDetect:
      return kCodePageUndecided;
  }
  return kCodePageUndecided;
}

std::u16string BytesToText(std::string_view bytes, int codePage, const AnsiCodePage& ansi) {
  bytes = bytes.substr(0, bytes.find('\0'));
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT32_MAX) - 1) {
    return {};
  }
  const std::string name = EncodingOf(codePage, ansi);
  if (name.empty()) {
    return {};
  }
  if (AsciiCompatible(name) && AllAscii(bytes)) {
    return std::u16string(bytes.begin(), bytes.end());
  }
  if (name == kUtf8Encoding) {
    return FromUtf8(bytes);
  }
  UConverter* converter = ThreadConverter(name);
  if (converter == nullptr) {
    return {};
  }
  return ConvertToText(converter, bytes);
}

bool IsUtf8(std::string_view bytes) {
  Utf8Check check;
  check.Add(bytes);
  return check.Utf8();
}

std::string TextToGbk(std::u16string_view text) {
  text = text.substr(0, text.find(u'\0'));
  if (text.empty() || text.size() > static_cast<std::size_t>(INT32_MAX) / 2 - 1) {
    return {};
  }
  UConverter* converter = ThreadConverter("windows-936-2000");
  if (converter == nullptr) {
    return {};
  }
  std::string out(text.size() * 2 + 1, '\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = ucnv_fromUChars(converter, out.data(), static_cast<int32_t>(out.size()),
                                         text.data(), static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) {
    return {};
  }
  out.resize(static_cast<std::size_t>(length));
  return out.substr(0, out.find('\0'));
}

std::size_t HttpFetcher::TextRoom() const {
  const uint64_t left = kMaxPageBytes - std::min<uint64_t>(body.size(), kMaxPageBytes);
  return std::min(static_cast<std::size_t>(left / sizeof(char16_t)), kMaxPageTextUnits);
}

std::u16string HttpFetcher::DecodeText(const TextDecoding& decoding, std::size_t maxUnits,
                                       bool* cut) const {
  maxUnits = std::min(maxUnits, TextRoom());
  bool wasCut = false;
  const AnsiCodePage& ansi = decoding.ansi;
  const bool inflate = decoding.inflate && compressed;
  // A body that is not compressed at all is decoded as it came.
  BodySteps steps(body, inflate, true);
  std::string held;  // bytes not decoded yet
  for (std::string_view piece = steps.Next(); !piece.empty();) {
    held.append(piece);
    if (held.size() >= kMetaScanBytes) {
      break;
    }
    piece = steps.Next();
  }
  std::u16string text;
  text.reserve(std::min(steps.EstimatedBytes(), maxUnits));

  int codePage = ChooseCodePage(responseHeaders, held, decoding.charset);
  if (codePage == kCodePageUndecided && steps.Body() != nullptr) {
    codePage = IsUtf8(*steps.Body()) ? kCodePageUtf8 : kCodePageAnsi;
  }
  if (codePage != kCodePageUndecided) {
    wasCut = DecodeSteps(steps, held, codePage, ansi, text, maxUnits);
    DecodeEntities(text);
    if (cut != nullptr) {
      *cut = wasCut;
    }
    return text;
  }

  // An inflated page is UTF-8 when all of it is: its bytes are held until one rules that out or
  // they run out, and past kUndecidedBytes taken for UTF-8 until one rules it out.
  Utf8Check check;
  check.Add(held);
  while (check.Open() && held.size() < kUndecidedBytes) {
    const std::string_view piece = steps.Next();
    if (piece.empty()) {
      break;
    }
    held.append(piece);
    check.Add(piece);
  }
  if (!check.Open()) {
    wasCut = DecodeSteps(steps, held, kCodePageAnsi, ansi, text, maxUnits);
  } else if (held.size() < kUndecidedBytes) {
    wasCut = DecodeSteps(steps, held, check.Utf8() ? kCodePageUtf8 : kCodePageAnsi, ansi, text,
                         maxUnits);
  } else {
    // ASCII text is the same in UTF-8 and in most ANSI code pages: then, once the text is
    // complete, more of it ASCII cannot change it.
    const bool ansiKeepsAscii = AsciiCompatible(ansi.Encoding());
    bool asUtf8 = true;
    {
      TextWriter writer(text, kCodePageUtf8, ansi, maxUnits);
      bool writing = writer.Add(held);
      std::string().swap(held);
      for (std::string_view piece = steps.Next(); !piece.empty(); piece = steps.Next()) {
        check.Add(piece);
        if (!check.Open()) {
          break;
        }
        if (writing) {
          writing = writer.Add(piece);
        } else if (check.AllAscii() && ansiKeepsAscii) {
          break;
        }
      }
      writer.Finish();
      wasCut = writer.Cut();
      asUtf8 = check.Utf8() || (check.Open() && check.AllAscii() && ansiKeepsAscii);
    }
    if (!asUtf8) {
      text.clear();
      BodySteps again(body, inflate, true);
      wasCut = DecodeSteps(again, {}, kCodePageAnsi, ansi, text, maxUnits);
    }
  }
  DecodeEntities(text);
  if (cut != nullptr) {
    *cut = wasCut;
  }
  return text;
}

}  // namespace tarnwick
