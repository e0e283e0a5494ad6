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
// The plain references of an http or https base, which are nearly all of a page's, are resolved
// without libcurl, to exactly its result: an absolute http or https address or a "//host"
// reference whose authority is an ASCII host name (or a dotted quad) with at most a port, a
// root-relative path, and a relative path after at most one "./" and any number of "../"; none
// with a "." or ".." segment further on, an empty query or an empty fragment. The base is parsed
// by libcurl once for the addresses resolved against it one after another on a thread.
//
// Thread-safe; needs a NetworkSession to exist (the HTTP library set up, net/network.h).
std::u16string ResolveUrlReference(std::u16string_view baseAddress, std::u16string_view reference);

// For the tests that hold the two ways against each other: the resolution by libcurl's URL API
// alone, and the plain references' way alone (false, resolved unchanged, for a reference that
// is not plain or a base that is not http or https).
std::u16string ResolveUrlReferenceByLibrary(std::u16string_view baseAddress,
                                            std::u16string_view reference);
bool ResolvePlainUrlReference(std::u16string_view baseAddress, std::u16string_view reference,
                              std::u16string& resolved);

}  // namespace tarnwick
