/*
 * Turns a picture into a window outline by scanning each row for pixels that differ from the key
 * colour.
 */
#include "app/splash_region.h"

namespace tarnwick {

std::vector<QRect> RegionRunsOf(const QImage& picture, QRgb transparent) {
  const QImage pixels = picture.convertToFormat(QImage::Format_RGB32);
  // RGB32 pixels carry 0xFF as alpha, so both sides of the comparison drop it.
  const QRgb key = transparent & 0xFFFFFFu;
  std::vector<QRect> runs;
  runs.reserve(40);
  const int width = pixels.width();
  for (int y = 0; y < pixels.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
    int start = -1;
    for (int x = 0; x < width; ++x) {
      const bool opaque = (row[x] & 0xFFFFFFu) != key;
      if (opaque && start < 0) {
        start = x;
      } else if (!opaque && start >= 0) {
        runs.emplace_back(start, y, x - start, 1);
        start = -1;
      }
    }
    // Closes a run still open at the row's end: in a row 6 wide with pixels 1, 2, 4 and 5 opaque,
    // the loop adds x 1 width 2 and this adds x 4 width 2.
    if (start >= 0) {
      runs.emplace_back(start, y, width - start, 1);
    }
  }
  return runs;
}

QRegion BuildRegionFromBitmap(const QImage& picture, QRgb transparent) {
  QRegion region;
  for (const QRect& run : RegionRunsOf(picture, transparent)) {
    region += run;
  }
  return region;
}

}  // namespace tarnwick
