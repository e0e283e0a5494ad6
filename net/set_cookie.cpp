/*
 * Reads the value of a Set-Cookie header into a SetCookieHeader, and cookie dates into seconds
 * since 1970. ParseSetCookie splits off the name and value, then walks the attributes from left to
 * right; one it does not know or cannot use is passed over without losing the cookie.
 * ParseCookieDate cuts its text into tokens and offers each to the fields still open. Both work on
 * local values and write the caller's result only on success.
 */
#include "net/set_cookie.h"

#include <algorithm>
#include <array>

#include "text/ascii.h"

namespace tarnwick {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The delimiters of a cookie date: %x09 / %x20-2F / %x3B-40 / %x5B-60 / %x7B-7E.
bool IsDateDelimiter(char c) {
  // The colon (0x3A) falls between two ranges, so "08:49:37" stays one token.
  const auto byte = static_cast<unsigned char>(c);
  return byte == 0x09 || (byte >= 0x20 && byte <= 0x2F) || (byte >= 0x3B && byte <= 0x40) ||
         (byte >= 0x5B && byte <= 0x60) || (byte >= 0x7B && byte <= 0x7E);
}

// Reads min to max digits at the start of text into value; false when there are fewer.
bool TakeDigits(std::string_view& text, std::size_t min, std::size_t max, int& value) {
  // Digits beyond max are left in text for the caller to judge. On failure text is unchanged, but
  // value may hold the digits read so far.
  std::size_t count = 0;
  value = 0;
  while (count < max && count < text.size() && IsDigit(text[count])) {
    value = value * 10 + (text[count] - '0');
    ++count;
  }
  if (count < min) {
    return false;
  }
  text.remove_prefix(count);
  return true;
}

// The rest of a token after its number: nothing, or text that does not begin with a digit.
bool EndsTheNumber(std::string_view rest) {
  return rest.empty() || !IsDigit(rest.front());
}

// time = time-field ":" time-field ":" time-field ( non-digit *OCTET ), time-field = 1*2DIGIT
bool MatchTime(std::string_view token, int& hour, int& minute, int& second) {
  if (!TakeDigits(token, 1, 2, hour) || !token.starts_with(':')) {
    return false;
  }
  token.remove_prefix(1);
  if (!TakeDigits(token, 1, 2, minute) || !token.starts_with(':')) {
    return false;
  }
  token.remove_prefix(1);
  // "08:49:37" passes, while "08:49:371" leaves a "1" and is refused.
  return TakeDigits(token, 1, 2, second) && EndsTheNumber(token);
}

// day-of-month = 1*2DIGIT ( non-digit *OCTET ); year = 2*4DIGIT ( non-digit *OCTET )
bool MatchNumber(std::string_view token, std::size_t min, std::size_t max, int& value) {
  // With a max of 2, "1994" leaves "94" and is no day, which lets it be tried as the year.
  return TakeDigits(token, min, max, value) && EndsTheNumber(token);
}

// month = ( "jan" / "feb" / ... / "dec" ) *OCTET, without case; 1 for January.
bool MatchMonth(std::string_view token, int& month) {
  static constexpr std::array<std::string_view, 12> kMonths = {
      "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
  if (token.size() < 3) {
    return false;
  }
  // Only three letters count, so "November" is read as "nov".
  const std::string start = LowerAscii(token.substr(0, 3));
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    if (start == kMonths[i]) {
      month = static_cast<int>(i) + 1;
      return true;
    }
  }
  return false;
}

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be 1 to 12, since it indexes the table.
  return month == 2 && IsLeapYear(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
int64_t DaysSinceEpoch(int year, int month, int day) {
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before.
  const int64_t y = month <= 2 ? year - 1 : year;
  // Rounds down for negative years too: -1 gives era -1, where plain division would give 0.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yearOfEra = y - era * 400;
  // Days before the month, from March: May is month 2, and (153 * 2 + 2) / 5 = 61, the 31 of March
  // and the 30 of April.
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // An era of 400 years has 146097 days. For 1970-01-01, era 4 gives 584388 and dayOfEra is
  // 135080; their sum is 719468, so the result is 0.
  return era * 146097 + dayOfEra - 719468;
}

bool IsWhiteSpace(char c) {
  return c == ' ' || c == '\t';
}

std::string_view TrimWhiteSpace(std::string_view text) {
  while (!text.empty() && IsWhiteSpace(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && IsWhiteSpace(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

// %x00-08 / %x0A-1F / %x7F: bytes no cookie may hold (a tab may).
bool IsControlByte(char c) {
  // Without the cast, bytes from 0x80 up would be negative where char is signed, and would count
  // as control bytes.
  const auto byte = static_cast<unsigned char>(c);
  return (byte < 0x20 && byte != 0x09) || byte == 0x7F;
}

// Max-Age: an optional "-" and digits; the expiry it gives a cookie received at now.
bool ParseMaxAge(std::string_view text, int64_t now, int64_t& expires) {
  const bool negative = text.starts_with('-');
  const std::string_view digits = negative ? text.substr(1) : text;
  // A lone "-" or a "+5" is refused, and the caller then keeps what an earlier Max-Age gave.
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), IsDigit)) {
    return false;
  }
  if (negative) {
    expires = kExpiredAtOnce;
    return true;
  }
  // The seconds left until the latest expiry allowed. Capping delta at room + 1 after each digit
  // stops a long number from growing: with room 100, "9999" goes 9, 99, 101, 101.
  const int64_t room = kLatestCookieExpiry - std::max<int64_t>(now, 0);
  int64_t delta = 0;
  for (const char c : digits) {
    delta = std::min<int64_t>(delta * 10 + (c - '0'), room + 1);
  }
  if (delta == 0) {
    expires = kExpiredAtOnce;
  } else {
    expires = std::min(now + delta, kLatestCookieExpiry);
  }
  return true;
}

}  // namespace

bool ParseCookieDate(std::string_view text, int64_t& seconds) {
  bool foundTime = false;
  bool foundDay = false;
  bool foundMonth = false;
  bool foundYear = false;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int day = 0;
  int month = 0;
  int year = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && IsDateDelimiter(text[at])) {
      ++at;
    }
    const std::size_t start = at;
    while (at < text.size() && !IsDateDelimiter(text[at])) {
      ++at;
    }
    // Delimiters were skipped first, so an empty token means the end of the text.
    const std::string_view token = text.substr(start, at - start);
    if (token.empty()) {
      break;
    }
    // The order decides what a number means. In "Sun, 06 Nov 94 08:49:37 GMT", "06" is the day,
    // and "94" becomes the year because the day is already taken; "Sun" and "GMT" match nothing
    // and are ignored.
    if (!foundTime && MatchTime(token, hour, minute, second)) {
      foundTime = true;
    } else if (!foundDay && MatchNumber(token, 1, 2, day)) {
      foundDay = true;
    } else if (!foundMonth && MatchMonth(token, month)) {
      foundMonth = true;
    } else if (!foundYear && MatchNumber(token, 2, 4, year)) {
      foundYear = true;
    }
  }
  // Two-digit years: 94 becomes 1994 and 25 becomes 2025.
  if (foundYear && year >= 70 && year <= 99) {
    year += 1900;
  } else if (foundYear && year >= 0 && year <= 69) {
    year += 2000;
  }
  // The found flags come first: DaysInMonth must not see the month 0 of a date that names none.
  if (!foundTime || !foundDay || !foundMonth || !foundYear || day < 1 || day > 31 || year < 1601 ||
      hour > 23 || minute > 59 || second > 59 || day > DaysInMonth(year, month)) {
    return false;
  }
  seconds = DaysSinceEpoch(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  return true;
}

bool ParseSetCookie(std::string_view header, int64_t now, SetCookieHeader& cookie) {
  // A control byte anywhere, even in an attribute, refuses the whole header.
  if (std::any_of(header.begin(), header.end(), IsControlByte)) {
    return false;
  }
  const std::size_t pairEnd = header.find(';');
  const std::string_view pair = header.substr(0, pairEnd);
  // Searched in the pair alone, so "a; b=c" is refused; "a=b=c" gives the value "b=c".
  const std::size_t equals = pair.find('=');
  if (equals == std::string_view::npos) {
    return false;
  }
  const std::string_view name = TrimWhiteSpace(pair.substr(0, equals));
  const std::string_view value = TrimWhiteSpace(pair.substr(equals + 1));
  if (name.empty() || name.size() + value.size() > kMaxCookieNameValueBytes) {
    return false;
  }
  SetCookieHeader parsed;
  parsed.name = std::string(name);
  parsed.value = std::string(value);
  std::optional<int64_t> maxAge;
  std::optional<int64_t> expires;
  // At the top of each pass rest is empty or begins with ";", so a pass removes at least one byte
  // and the loop ends.
  std::string_view rest =
      pairEnd == std::string_view::npos ? std::string_view() : header.substr(pairEnd);
  while (!rest.empty()) {
    rest.remove_prefix(1);  // the ";"
    const std::size_t end = rest.find(';');
    const std::string_view attribute = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    const std::size_t split = attribute.find('=');
    // Without an "=", split is npos and the whole attribute is the name, as in "Secure".
    const std::string attributeName = LowerAscii(TrimWhiteSpace(attribute.substr(0, split)));
    const std::string_view attributeValue = split == std::string_view::npos
                                                ? std::string_view()
                                                : TrimWhiteSpace(attribute.substr(split + 1));
    if (attributeValue.size() > kMaxCookieAttributeBytes) {
      continue;
    }
    if (attributeName == "expires") {
      int64_t date = 0;
      // An unreadable date leaves the one from an earlier Expires in place.
      if (ParseCookieDate(attributeValue, date)) {
        expires = std::clamp(date, kExpiredAtOnce, kLatestCookieExpiry);
      }
    } else if (attributeName == "max-age") {
      int64_t time = 0;
      if (ParseMaxAge(attributeValue, now, time)) {
        maxAge = time;
      }
    } else if (attributeName == "domain") {
      std::string_view domain = attributeValue;
      if (domain.empty()) {
        continue;
      }
      // One leading dot is dropped: ".Example.com" is stored as "example.com".
      if (domain.starts_with('.')) {
        domain.remove_prefix(1);
      }
      parsed.domain = LowerAscii(domain);
    } else if (attributeName == "path") {
      // A value without a leading "/" also clears an earlier path: "Path=/a; Path=b" ends with
      // none.
      parsed.path = attributeValue.starts_with('/') ? std::string(attributeValue) : std::string();
    } else if (attributeName == "secure") {
      parsed.secure = true;
    } else if (attributeName == "httponly") {
      parsed.httpOnly = true;
    } else if (attributeName == "samesite") {
      const std::string policy = LowerAscii(attributeValue);
      parsed.sameSite = policy == "none"     ? SameSite::kNone
                        : policy == "lax"    ? SameSite::kLax
                        : policy == "strict" ? SameSite::kStrict
                                             : SameSite::kUnset;
    }
  }
  // Max-Age wins over Expires in whichever order they came; 0 stands when neither gave a time.
  parsed.expires = maxAge ? *maxAge : expires.value_or(0);
  cookie = std::move(parsed);
  return true;
}

}  // namespace tarnwick
