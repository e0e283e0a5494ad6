#pragma once

#include <cstdint>
#include <string>

#include "extract/rule_set.h"
#include "extract/window_ops.h"

namespace tarnwick {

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

// Rebuilds the range preview (control 1009) from controls 1000 to 1003.
void RefreshRangePreview(WindowOps& window);

}  // namespace tarnwick
