#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick::test {

// bytes compressed into one gzip member (what a server sends with "Content-Encoding: gzip").
std::string GzipBytes(std::string_view bytes);

// bytes compressed into a raw deflate stream, without zlib or gzip wrapper (what some servers
// send with "Content-Encoding: deflate").
std::string RawDeflateBytes(std::string_view bytes);

// A gzip member that inflates to mebibytes MiB of the byte fill (a "gzip bomb": about 1 KiB of
// gzip per MiB), made in milliseconds: one flushed deflate segment of 1 MiB is repeated.
std::string GzipBombBytes(uint64_t mebibytes, char fill);
// The same with pattern repeated to fill each MiB (cut at the MiB's end).
std::string GzipBombBytes(uint64_t mebibytes, std::string_view pattern);

}  // namespace tarnwick::test
