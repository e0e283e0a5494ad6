#pragma once

#include <QImage>
#include <QRect>
#include <QRegion>
#include <QRgb>
#include <vector>

namespace tarnwick {

// The outline of a picture as rectangles one pixel high: for every row, each maximal run of
// pixels whose colour is not exactly transparent (alpha ignored), from left to right, rows from
// top to bottom. A run that reaches the row's end ends there; runs never continue into the next
// row. Every pixel is read once.
std::vector<QRect> RegionRunsOf(const QImage& picture, QRgb transparent);

// The union of RegionRunsOf: the window outline. Empty for a picture that is all transparent;
// the whole rectangle for one without any transparent pixel.
QRegion BuildRegionFromBitmap(const QImage& picture, QRgb transparent);

}  // namespace tarnwick
