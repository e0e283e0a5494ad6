#include "tests/support/gzip.h"

#include <zlib.h>

#include <stdexcept>

namespace tarnwick::test {

namespace {

std::string Deflate(std::string_view bytes, int windowBits) {
  z_stream stream{};
  if (deflateInit2_(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY,
                    ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) {
    throw std::runtime_error("deflate failed");
  }
  return out;
}

}  // namespace

std::string GzipBytes(std::string_view bytes) {
  return Deflate(bytes, 15 + 16);  // 15 window bits + 16 for the gzip wrapper
}

std::string RawDeflateBytes(std::string_view bytes) {
  return Deflate(bytes, -15);  // negative window bits: no wrapper
}

}  // namespace tarnwick::test
