#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

// An address as it goes on the wire: UTF-8, with every byte of the path, query and fragment
// that may not stand in a URL (controls, space, non-ASCII, "\"<>\\^`{|}", and a "%" not
// followed by two hex digits) percent-encoded, as a browser does. Existing %XX escapes and the
// reserved characters stay as they are; the scheme and the host part are left alone.
std::string EncodeUrl(std::u16string_view address);

// The bytes EncodeUrl escapes wherever they stand: controls, space, non-ASCII and "\"<>\\^`{|}".
bool NeedsUrlEscape(unsigned char byte);

}  // namespace tarnwick
