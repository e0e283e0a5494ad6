/*
 * Converts UTF-8 text to a named character set in one iconv call.
 */
#include "tests/support/encoding.h"

#include <iconv.h>

#include <stdexcept>

namespace tarnwick::test {

std::string Encoded(const char* charset, std::string_view utf8) {
  iconv_t cd = iconv_open(charset, "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    throw std::runtime_error(std::string("iconv knows no ") + charset);
  }
  std::string in(utf8);
  // Three bytes of input get 3 * 4 + 4 = 16 bytes of room.
  std::string out(in.size() * 4 + 4, '\0');
  char* inPtr = in.data();
  char* outPtr = out.data();
  size_t inLeft = in.size();
  size_t outLeft = out.size();
  iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  // iconv lowers outLeft by what it wrote.
  out.resize(out.size() - outLeft);
  return out;
}

}  // namespace tarnwick::test
