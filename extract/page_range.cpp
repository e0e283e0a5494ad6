#include "extract/page_range.h"

#include <algorithm>

#include "text/text_toolkit.h"

namespace tarnwick {

namespace {

constexpr std::u16string_view kWildcard = u"(*)";

// A zero-fill wider than this is taken as this: a width of 4294967295 handed to
// FormatPageNumber must not ask for gigabytes of zeros.
constexpr uint32_t kMaxFillWidth = 1024;

// "http://" or "https://" at the start, in any letter case: the addresses the HTTP client takes.
bool BeginsWithHttp(std::u16string_view address) {
  std::u16string lower(address.substr(0, 8));
  for (char16_t& c : lower) {
    if (c >= u'A' && c <= u'Z') {
      c = static_cast<char16_t>(c - u'A' + u'a');
    }
  }
  return lower.starts_with(u"http://") || lower.starts_with(u"https://");
}

std::u16string FillWildcards(std::u16string_view pattern, uint32_t number, uint32_t width) {
  std::u16string out(pattern);
  ReplaceAll(out, kWildcard, FormatPageNumber(number, width));
  return out;
}

}  // namespace

std::u16string FormatPageNumber(uint32_t number, uint32_t width) {
  std::u16string digits;
  do {
    digits.push_back(static_cast<char16_t>(u'0' + number % 10));
    number /= 10;
  } while (number != 0);
  const size_t fill = std::min(width, kMaxFillWidth);
  if (digits.size() < fill) {
    digits.append(fill - digits.size(), u'0');
  }
  std::reverse(digits.begin(), digits.end());
  return digits;
}

PageRangeExpansion::PageRangeExpansion(const PageRange& range) : range_(range) {
  wildcard_ = range_.pageUrl.find(kWildcard) != std::u16string::npos;
  if (!wildcard_) {
    next_ = 1;
    last_ = 1;
  } else if (range_.rangeFrom > range_.rangeTo) {
    startAfterEnd_ = true;
    next_ = 1;
    last_ = 0;
  } else {
    next_ = range_.rangeFrom;
    last_ = range_.rangeTo;
  }
}

bool PageRangeExpansion::Next(std::u16string& address) {
  if (next_ > last_) {
    return false;
  }
  const auto number = static_cast<uint32_t>(next_++);
  address =
      wildcard_ ? FillWildcards(range_.pageUrl, number, range_.wildcardWidth) : range_.pageUrl;
  return true;
}

PageRangeExpansion ExpandPageRange(const PageRange& range) {
  return PageRangeExpansion(range);
}

std::u16string RangePreviewText(const PageRange& range) {
  const std::u16string& address = range.pageUrl;
  std::u16string preview;
  if (!BeginsWithHttp(address)) {
    preview = u"网址不对，应该以下格式：\r\nhttp://***********";
  } else if (address.find(kWildcard) == std::u16string::npos) {
    preview = address;
  } else if (range.rangeFrom > range.rangeTo) {
    preview = kMsgStartAfterEnd;
  } else {
    preview = FillWildcards(address, range.rangeFrom, range.wildcardWidth) + u"\r\n......\r\n" +
              FillWildcards(address, range.rangeTo, range.wildcardWidth);
  }
  return preview;
}

}  // namespace tarnwick
