#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

// reference, an address as it stands in a page, made absolute against baseAddress (the page's
// address) as a browser does it, by RFC 3986 section 5: "/x" from the host's root, "//host/x"
// with the base's scheme, "./" and "../" removed, "?q" and "#f" against the base's own path, a
// query or fragment of the base never taken as its folder, scheme letters in any case. The work
// is done by libcurl's URL API.
//
// Blanks and control characters at either end of reference are dropped and tabs and line breaks
// inside it removed, as browsers do. Everything else keeps the form it is written in: nothing
// is percent-encoded or decoded (that happens once, on the wire). A reference with a scheme of
// its own that libcurl does not take apart ("data:...", "javascript:...", "mailto:...") is
// returned as written; so is a reference libcurl refuses ("//bad host/x", a port above 65535),
// so that the address still reaches the picture list and its failure is reported there instead
// of vanishing here.
//
// Thread-safe; needs a NetworkSession to exist (the HTTP library set up, net/network.h).
std::u16string ResolveUrlReference(std::u16string_view baseAddress, std::u16string_view reference);

}  // namespace tarnwick
