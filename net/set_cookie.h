#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The Set-Cookie header as RFC 6265 section 5.2 reads it, with the limits of its successor
// (6265bis): what one header says, before the store decides where the cookie belongs.
namespace tarnwick {

// A cookie's SameSite attribute. Kept with the cookie for what may come; this client sends every
// cookie with the requests it makes itself, whatever their SameSite says.
enum class SameSite : uint8_t { kUnset, kNone, kLax, kStrict };

// The latest expiry a cookie can have: 9999-12-31 23:59:59 UTC, in seconds since 1970.
inline constexpr int64_t kLatestCookieExpiry = 253402300799;
// The expiry of a cookie that is to go at once (a Max-Age of 0 or less, a date before 1970).
inline constexpr int64_t kExpiredAtOnce = 1;
// Name and value together may have at most this many bytes; a longer cookie is ignored.
inline constexpr std::size_t kMaxCookieNameValueBytes = 4096;
// An attribute value longer than this is ignored (the attribute only).
inline constexpr std::size_t kMaxCookieAttributeBytes = 1024;

// Reads a date of an Expires attribute by the cookie-date algorithm (RFC 6265 section 5.1.1):
// tokens between delimiters, the first time, day of the month, month and year found, two-digit
// years 70-99 as 19xx and 00-69 as 20xx, in UTC; false when one is missing or out of range, the
// year is before 1601 or the day does not exist (31 April). seconds: since 1970, may be negative.
bool ParseCookieDate(std::string_view text, int64_t& seconds);

// What one Set-Cookie header says.
struct SetCookieHeader {
  std::string name;   // never empty; white space around it removed
  std::string value;  // white space around it removed, quotes kept
  // When the cookie expires, in seconds since 1970: from the last Max-Age attribute, else the
  // last Expires attribute; 0 when neither gave one (a session cookie), kExpiredAtOnce or
  // another time not after the time given for one that is to go at once. Within
  // kLatestCookieExpiry.
  int64_t expires = 0;
  // The last Domain attribute with a value, in lower case, without its leading ".".
  std::optional<std::string> domain;
  // The last Path attribute's value, when there was one: empty when that value was empty or did
  // not begin with "/" (the cookie then takes the default path of the address).
  std::optional<std::string> path;
  bool secure = false;                   // a Secure attribute, whatever value it was given
  bool httpOnly = false;                 // an HttpOnly attribute, whatever value it was given
  SameSite sameSite = SameSite::kUnset;  // the last SameSite attribute (kUnset: another value)
};

// Reads one Set-Cookie header value (the text after "Set-Cookie:") received at now (seconds
// since 1970). False when the cookie is to be ignored as a whole: a control byte other than a
// tab anywhere, no "=" before the first ";", an empty name, or name and value together longer
// than kMaxCookieNameValueBytes. Attributes are split at every ";" (quotes do not protect one),
// their names compared without case; unknown attributes and attribute values that are too long
// or malformed are ignored.
bool ParseSetCookie(std::string_view header, int64_t now, SetCookieHeader& cookie);

}  // namespace tarnwick
