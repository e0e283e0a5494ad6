#pragma once

#include <string>
#include <string_view>

namespace tarnwick::test {

// utf8 in the character set charset (an iconv name: "GBK", "BIG5", ...), for pages a test server
// sends in that set. Characters charset lacks are left out.
std::string Encoded(const char* charset, std::string_view utf8);

}  // namespace tarnwick::test
