#include "extract/page_range.h"

#include <algorithm>

#include "text/text_toolkit.h"

namespace tarnwick {

namespace {

constexpr std::u16string_view kWildcard = u"(*)";

// A zero-fill wider than this is taken as this: a width of 4294967295 handed to
// FormatPageNumber must not ask for gigabytes of zeros.
constexpr uint32_t kMaxFillWidth = 1024;

// The preview's test of an address: "http" at its start, in lower case. It warns of a typing
// slip and no more: the run hands the address to the HTTP client as typed.
bool BeginsWithHttp(std::u16string_view address) {
  return address.starts_with(u"http");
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
  } else {
    // A start above the end shows the larger number first: the preview does not compare them
    // (the run says it cannot take such a range).
    preview = FillWildcards(address, range.rangeFrom, range.wildcardWidth) + u"\r\n......\r\n" +
              FillWildcards(address, range.rangeTo, range.wildcardWidth);
  }
  return preview;
}

}  // namespace tarnwick
