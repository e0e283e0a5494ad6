#include "net/text_decoding.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>
#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <iterator>
#include <map>
#include <mutex>

#include "net/http_fetcher.h"
#include "text/text_toolkit.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

// Window bits for inflateInit2: a 32 KiB window, zlib or gzip wrapper recognised.
constexpr int kInflateWindowBits = 15 + 32;
// Output area offered to each inflate call.
constexpr std::size_t kInflateStepBytes = 8192;

constexpr char kUtf8Encoding[] = "UTF-8";

std::mutex ansiMutex;
std::string ansiEncoding = kDefaultAnsiEncoding;

std::string AnsiEncoding() {
  std::lock_guard lock(ansiMutex);
  return ansiEncoding;
}

// The ICU converter name for a Windows code page number; empty when unknown.
std::string EncodingOf(int codePage) {
  switch (codePage) {
    case kCodePageAnsi:
      return AnsiEncoding();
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

// Converters opened by this thread, by name (UConverter is not thread-safe).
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

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) {
    return false;
  }
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (LowerAscii(text[i]) != prefix[i]) {
      return false;
    }
  }
  return true;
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
    if (entry.label.size() == label.size() && StartsWithNoCase(label, entry.label)) {
      return entry.codePage;
    }
  }
  return 0;
}

}  // namespace

void SetAnsiCodePage(std::string_view nameOrNumber) {
  std::string name(nameOrNumber);
  int number = 0;
  const auto [end, error] =
      std::from_chars(nameOrNumber.data(), nameOrNumber.data() + nameOrNumber.size(), number);
  if (!nameOrNumber.empty() && error == std::errc() &&
      end == nameOrNumber.data() + nameOrNumber.size()) {
    if (number == kCodePageAnsi) {
      return;
    }
    name = EncodingOf(number);
  }
  if (name.empty() || (!AsciiCompatible(name) && !KnownEncoding(name))) {
    return;
  }
  std::lock_guard lock(ansiMutex);
  ansiEncoding = name;
}

std::string InflateBody(std::string_view bytes, bool& ended, bool* rejected) {
  ended = false;
  if (rejected != nullptr) {
    *rejected = false;
  }
  std::string out;
  z_stream stream{};
  const int windowBits = HasZlibOrGzipHeader(bytes) ? kInflateWindowBits : kRawInflateWindowBits;
  if (inflateInit2_(&stream, windowBits, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) !=
      Z_OK) {
    return out;
  }
  // The whole input is handed over at once (in uInt-sized parts for very large inputs).
  auto feed = [&] {
    const std::size_t part = std::min<std::size_t>(bytes.size(), UINT_MAX);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(part);
    bytes.remove_prefix(part);
  };
  feed();
  char area[kInflateStepBytes];
  while (true) {
    if (stream.avail_in == 0 && !bytes.empty()) {
      feed();
    }
    stream.next_out = reinterpret_cast<Bytef*>(area);
    stream.avail_out = static_cast<uInt>(sizeof(area));
    const int result = inflate(&stream, Z_NO_FLUSH);
    const std::size_t produced = sizeof(area) - stream.avail_out;
    if (out.size() + produced > kMaxInflatedBytes) {
      out.append(area, kMaxInflatedBytes - out.size());
      break;
    }
    out.append(area, produced);
    if (result == Z_STREAM_END) {
      ended = true;
      break;
    }
    if (result != Z_OK) {
      if (rejected != nullptr && out.empty() && (result == Z_DATA_ERROR || result == Z_NEED_DICT)) {
        *rejected = true;
      }
      break;
    }
  }
  inflateEnd(&stream);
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

std::u16string BytesToText(std::string_view bytes, int codePage) {
  bytes = bytes.substr(0, bytes.find('\0'));
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT32_MAX) - 1) {
    return {};
  }
  const std::string name = EncodingOf(codePage);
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
  if (bytes.empty()) {
    return false;
  }
  int expected = 0;
  bool allAscii = true;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      allAscii = false;
    }
    if (expected > 0) {
      if ((byte & 0xC0) != 0x80) {
        return false;
      }
      --expected;
    } else if (byte < 0x80) {
      // nothing follows
    } else if (byte >= 0xFC && byte <= 0xFD) {
      expected = 5;
    } else if (byte >= 0xF8) {  // F8 to FB, FE and FF
      expected = 4;
    } else if (byte >= 0xF0) {
      expected = 3;
    } else if (byte >= 0xE0) {
      expected = 2;
    } else if (byte >= 0xC0) {
      expected = 1;
    } else {
      return false;  // a continuation byte cannot start a character
    }
  }
  return expected == 0 && !allAscii;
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

std::u16string HttpFetcher::DecodeText(unsigned mode) const {
  std::string inflated;
  std::string_view raw = body;
  if ((mode & kModeCache) != 0 && compressed) {
    bool ended = false;
    bool rejected = false;
    inflated = InflateBody(body, ended, &rejected);
    if (!rejected) {  // a body that is not compressed at all is decoded as it came
      raw = inflated;
    }
  }
  std::u16string text;
  const int declared = DeclaredCodePage(responseHeaders, raw);
  if (declared != 0) {
    text = BytesToText(raw, declared);
  } else if (responseHeaders.find(u"charset=GBK") != std::u16string::npos) {
    text = BytesToText(raw, kCodePageAnsi);
  } else if ((mode & kModeUseCached) != 0) {
    text = BytesToText(raw, kCodePageUtf8);
  } else if ((mode & kModeEucKr) != 0) {
    text = BytesToText(raw, kCodePageEucKr);
  } else if ((mode & kModeBig5) != 0) {
    text = BytesToText(raw, kCodePageBig5);
  } else if ((mode & kModeDetectUtf8) != 0 && IsUtf8(raw)) {
    text = BytesToText(raw, kCodePageUtf8);
  } else {
    text = BytesToText(raw, kCodePageAnsi);
  }
  DecodeEntities(text);
  return text;
}

}  // namespace tarnwick
