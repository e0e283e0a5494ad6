#pragma once

#include <string>
#include <string_view>

namespace tarnwick::test {

// bytes compressed into one gzip member (what a server sends with "Content-Encoding: gzip").
std::string GzipBytes(std::string_view bytes);

// bytes compressed into a raw deflate stream, without zlib or gzip wrapper (what some servers
// send with "Content-Encoding: deflate").
std::string RawDeflateBytes(std::string_view bytes);

}  // namespace tarnwick::test
