#pragma once

#include <cstdint>
#include <string>

#include "extract/rule_set.h"

namespace tarnwick {

// Told by the run when a range with "(*)" starts above its end.
inline constexpr char16_t kMsgStartAfterEnd[] = u"起始页码不能大于结束页码";

// The decimal form of number, zero-filled on the left to width digits (as printf's "%0<w>u").
std::u16string FormatPageNumber(uint32_t number, uint32_t width);

// The page addresses of a range, produced one at a time in increasing page number, so that a
// range of four billion pages costs no memory.
class PageRangeExpansion {
 public:
  explicit PageRangeExpansion(const PageRange& range);

  // The range has "(*)" and a start above its end: it yields nothing.
  bool StartAfterEnd() const { return startAfterEnd_; }

  // The next page address; false once the range is done.
  bool Next(std::u16string& address);

 private:
  PageRange range_;
  bool wildcard_ = false;
  bool startAfterEnd_ = false;
  uint64_t next_ = 0;  // wider than the range, so the end after 4294967295 is seen
  uint64_t last_ = 0;
};

PageRangeExpansion ExpandPageRange(const PageRange& range);

// The range preview of range: the page of the start number and the page of the end number,
// in that order whichever is larger; the address alone when it has no "(*)"; a warning when the
// address does not begin with "http" (in lower case).
std::u16string RangePreviewText(const PageRange& range);

}  // namespace tarnwick
