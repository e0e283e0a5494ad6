// Response decoding with random headers, decoding and body. The input: a byte for the decoding
// (bit 0: inflate; then the character set, the first of bits 1 to 4 that is set: UTF-8, EUC-KR,
// Big5, detected; none: ANSI), a byte
// that says how the body is sent (bits 0-1: as it is, gzip, zlib-wrapped or raw deflate; bit 2:
// the compressed flag cleared all the same; bits 3-4: the ANSI code page), the header text up to
// the first 0 byte, then the body. The text never holds more units than the bytes it came from.

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/http_fetcher.h"
#include "net/text_decoding.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/gzip.h"
#include "text/unicode.h"

using namespace tarnwick;

namespace {

TextDecoding DecodingOf(unsigned bits, const char* ansi) {
  TextDecoding decoding;
  decoding.inflate = (bits & 1) != 0;
  decoding.charset = (bits & 2) != 0    ? Charset::kUtf8
                     : (bits & 4) != 0  ? Charset::kEucKr
                     : (bits & 8) != 0  ? Charset::kBig5
                     : (bits & 16) != 0 ? Charset::kDetect
                                        : Charset::kAnsi;
  decoding.ansi = AnsiCodePage::FromSetting(ansi);
  return decoding;
}

std::string ZlibBytes(std::string_view bytes) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()),
                Z_DEFAULT_COMPRESSION) != Z_OK) {
    return {};
  }
  out.resize(size);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) {
    return 0;
  }
  const unsigned how = data[1];
  std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  const size_t zero = std::min(rest.find('\0'), rest.size());
  const std::string_view headers = rest.substr(0, zero);
  const std::string_view plain = rest.substr(std::min(zero + 1, rest.size()));

  static constexpr const char* kAnsi[] = {"GBK", "big5", "windows-1252", "shift_jis"};
  const TextDecoding decoding = DecodingOf(data[0], kAnsi[(how >> 3) & 3]);

  HttpFetcher fetcher;
  fetcher.responseHeaders = FromUtf8(headers);
  switch (how & 3) {
    case 0:
      fetcher.body = std::string(plain);
      break;
    case 1:
      fetcher.body = test::GzipBytes(plain);
      break;
    case 2:
      fetcher.body = ZlibBytes(plain);
      break;
    default:
      fetcher.body = test::RawDeflateBytes(plain);
      break;
  }
  fetcher.compressed = (how & 3) != 0 && (how & 4) == 0;

  // The most bytes the text can come from: the body, or what it inflates to.
  size_t bytes = fetcher.body.size();
  if (decoding.inflate && fetcher.compressed) {
    bool ended = false;
    bytes = std::max(bytes, InflateBody(fetcher.body, ended).size());
    FUZZ_CHECK(bytes <= kMaxInflatedBytes || bytes == fetcher.body.size());
  }
  const std::u16string text = fetcher.DecodeText(decoding);
  FUZZ_CHECK(text.size() <= bytes);
  // A body sent gzip or zlib-wrapped and inflated gives the text of the body as it was. (A raw
  // deflate stream is told by its first bytes, which may by chance look like a wrapper.)
  if (((how & 3) == 1 || (how & 3) == 2) && fetcher.compressed && decoding.inflate) {
    HttpFetcher same;
    same.responseHeaders = fetcher.responseHeaders;
    same.body = std::string(plain);
    FUZZ_CHECK(same.DecodeText(decoding) == text);
  }
  return 0;
}
