#pragma once

// Host name lookups of this test program: getaddrinfo is replaced for the whole process, so that
// a lookup of kHangingHost blocks (in libcurl's resolver thread) until ReleaseHangingLookups or
// 20 seconds have passed. Every other name is looked up as usual.
namespace tarnwick::test {

inline constexpr char kHangingHost[] = "hang.invalid";

// Lets every blocked lookup end (with "name not found") and makes later ones end at once.
void ReleaseHangingLookups();
// Lookups of kHangingHost blocked right now.
int HangingLookups();

}  // namespace tarnwick::test
