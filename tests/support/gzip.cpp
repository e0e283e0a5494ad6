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

std::string GzipBombBytes(uint64_t mebibytes, char fill) {
  return GzipBombBytes(mebibytes, std::string_view(&fill, 1));
}

std::string GzipBombBytes(uint64_t mebibytes, std::string_view pattern) {
  constexpr uInt kMiB = 1 << 20;
  std::string block;
  block.reserve(kMiB + pattern.size());
  while (block.size() < kMiB) {
    block += pattern;
  }
  block.resize(kMiB);
  // One segment: the block as raw deflate, ended by a full flush, so that it is byte-aligned and
  // refers to nothing before it: copies of it in a row are a valid stream.
  z_stream stream{};
  if (deflateInit2_(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY, ZLIB_VERSION,
                    static_cast<int>(sizeof(z_stream))) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string segment(deflateBound(&stream, kMiB) + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data()));
  stream.avail_in = kMiB;
  stream.next_out = reinterpret_cast<Bytef*>(segment.data());
  stream.avail_out = static_cast<uInt>(segment.size());
  const int result = deflate(&stream, Z_FULL_FLUSH);
  segment.resize(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_OK || stream.avail_in != 0) {
    throw std::runtime_error("deflate failed");
  }
  const uLong blockCrc = crc32(0, reinterpret_cast<const Bytef*>(block.data()), kMiB);
  uLong crc = 0;
  std::string out("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10);  // gzip header, no name, Unix
  for (uint64_t i = 0; i < mebibytes; ++i) {
    out += segment;
    crc = crc32_combine(crc, blockCrc, kMiB);
  }
  out += std::string("\x01\0\0\xff\xff", 5);  // the last block: stored, empty
  const uint64_t size = mebibytes * kMiB;
  for (int i = 0; i < 4; ++i) {
    out += static_cast<char>((crc >> (8 * i)) & 0xFF);
  }
  for (int i = 0; i < 4; ++i) {
    out += static_cast<char>((size >> (8 * i)) & 0xFF);
  }
  return out;
}

std::string GzipBytes(std::string_view bytes) {
  return Deflate(bytes, 15 + 16);  // 15 window bits + 16 for the gzip wrapper
}

std::string RawDeflateBytes(std::string_view bytes) {
  return Deflate(bytes, -15);  // negative window bits: no wrapper
}

}  // namespace tarnwick::test
