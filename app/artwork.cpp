/*
 * Paints the splash picture and the program icon from shapes, gradients and text instead of
 * loading image files. Both are built from the same two helpers, a tilted photo card and a
 * download mark, which draw in whatever coordinates the caller's painter uses. The splash is
 * painted in 330 x 189 units and then has its outer frame overwritten with one exact colour; the
 * icon is painted on a 64-unit grid and scaled.
 */
#include "app/artwork.h"

#include <algorithm>

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>

namespace tarnwick {
namespace {

// A photograph on a card: white border, sky, a sun and two hills.
void DrawPhoto(QPainter& p, const QRectF& card, qreal angle, const QColor& sky) {
  // The saved state covers the move, the rotation, the clip, the pen and the brush, so a caller
  // can draw several cards in a row without resetting anything.
  p.save();
  p.translate(card.center());
  p.rotate(angle);
  const QRectF frame(-card.width() / 2, -card.height() / 2, card.width(), card.height());
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 60));
  // The shadow is the card's own shape moved by 2 and 3 units, so it must be drawn before the card
  // that covers most of it.
  p.drawRoundedRect(frame.translated(2, 3), 3, 3);
  p.setBrush(QColor(250, 250, 247));
  p.drawRoundedRect(frame, 3, 3);
  const qreal border = card.width() * 0.07;
  // The border is wider at the bottom, as on an instant photo. For a 70 x 58 card the border is
  // 4.9 and the bottom strip 10.78, which leaves a picture of 60.2 x 42.32.
  const QRectF picture = frame.adjusted(border, border, -border, -border * 2.2);
  QLinearGradient skyGradient(picture.topLeft(), picture.bottomLeft());
  skyGradient.setColorAt(0, sky.lighter(130));
  skyGradient.setColorAt(1, sky);
  p.setBrush(skyGradient);
  p.drawRect(picture);
  // The clip is set under the rotation, so it tilts with the card. It trims the near hill, whose
  // right corner lies 2 units beyond the picture.
  p.setClipRect(picture);
  p.setBrush(QColor(255, 214, 92));
  const qreal sun = picture.width() * 0.16;
  p.drawEllipse(QPointF(picture.right() - sun * 1.6, picture.top() + sun * 1.5), sun, sun);
  QPolygonF far;
  far << QPointF(picture.left(), picture.bottom())
      << QPointF(picture.left() + picture.width() * 0.35, picture.top() + picture.height() * 0.4)
      << QPointF(picture.left() + picture.width() * 0.7, picture.bottom());
  p.setBrush(QColor(58, 128, 92));
  p.drawPolygon(far);
  QPolygonF near;
  near << QPointF(picture.left() + picture.width() * 0.3, picture.bottom())
       << QPointF(picture.left() + picture.width() * 0.68, picture.top() + picture.height() * 0.55)
       << QPointF(picture.right() + 2, picture.bottom());
  p.setBrush(QColor(34, 94, 70));
  p.drawPolygon(near);
  p.restore();
}

// A downward arrow into a tray: the download mark.
void DrawDownloadMark(QPainter& p, const QRectF& box, const QColor& colour) {
  // Every measure comes from the width; the height of the box is ignored. The tray ends at 0.86 +
  // 0.14 = 1.0 widths, so a 24 x 26 box gets a mark 24 high. The pen and brush are left changed
  // for the caller.
  const qreal w = box.width();
  QPainterPath arrow;
  arrow.moveTo(box.left() + w * 0.38, box.top());
  arrow.lineTo(box.left() + w * 0.62, box.top());
  arrow.lineTo(box.left() + w * 0.62, box.top() + w * 0.42);
  arrow.lineTo(box.left() + w * 0.84, box.top() + w * 0.42);
  arrow.lineTo(box.left() + w * 0.5, box.top() + w * 0.78);
  arrow.lineTo(box.left() + w * 0.16, box.top() + w * 0.42);
  arrow.lineTo(box.left() + w * 0.38, box.top() + w * 0.42);
  arrow.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawPath(arrow);
  p.drawRoundedRect(QRectF(box.left() + w * 0.08, box.top() + w * 0.86, w * 0.84, w * 0.14),
                    w * 0.05, w * 0.05);
}

}  // namespace

QImage SplashPicture(const QString& family, qreal devicePixelRatio) {
  // A ratio below 1 counts as 1, so the picture never has fewer than 330 x 189 pixels.
  const qreal ratio = std::max<qreal>(1.0, devicePixelRatio);
  // The size is in stored pixels and is rounded: a ratio of 1.5 gives 495 x 284. Once the ratio is
  // set on the image, the painter works in 330 x 189 units, and the coordinates below hold for
  // every screen.
  QImage image(qRound(kSplashWidth * ratio), qRound(kSplashHeight * ratio), QImage::Format_RGB32);
  image.setDevicePixelRatio(ratio);
  QPainter p(&image);
  QLinearGradient background(0, 5, 0, kSplashHeight - 5);
  background.setColorAt(0, QColor(22, 42, 78));
  background.setColorAt(0.55, QColor(28, 74, 110));
  background.setColorAt(1, QColor(18, 110, 120));
  // The rectangle is the stored pixel size read as units, so at a ratio above 1 it reaches past
  // the picture and is cut at its edge. The gradient keeps its own coordinates and is not
  // stretched by this.
  p.fillRect(image.rect(), background);

  p.setRenderHint(QPainter::Antialiasing, true);
  QRadialGradient glow(QPointF(250, 150), 140);
  glow.setColorAt(0, QColor(120, 200, 220, 90));
  glow.setColorAt(1, QColor(120, 200, 220, 0));
  p.fillRect(image.rect(), glow);
  // A band for the status text (rectangle 50,20 - 291,60).
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 22));
  p.drawRoundedRect(QRectF(50, 22, 241, 36), 8, 8);

  DrawPhoto(p, QRectF(206, 84, 70, 58), -12, QColor(90, 150, 210));
  DrawPhoto(p, QRectF(240, 88, 70, 58), 7, QColor(230, 140, 90));
  DrawPhoto(p, QRectF(220, 98, 70, 58), -2, QColor(80, 170, 200));
  DrawDownloadMark(p, QRectF(284, 142, 24, 26), QColor(120, 230, 160));

  QFont title(family);
  title.setPixelSize(30);
  title.setBold(true);
  p.setFont(title);
  p.setPen(QColor(255, 255, 255));
  p.drawText(QRectF(24, 84, 180, 44), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Tarnwick"));
  QFont subtitle(family);
  subtitle.setPixelSize(15);
  p.setFont(subtitle);
  p.setPen(QColor(190, 225, 235));
  p.drawText(QRectF(26, 126, 180, 24), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("网页图片批量下载"));
  QFont small(family);
  small.setPixelSize(10);
  p.setFont(small);
  p.setPen(QColor(150, 190, 205));
  p.drawText(QRectF(26, 152, 180, 18), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("版本 13.09.24.01"));
  // Painting must end before the scan lines of the same image are written directly below.
  p.end();

  // The frame: every pixel outside a rounded rectangle five pixels in from each edge becomes
  // the transparent colour. The rectangle is drawn without blending, so each pixel is either
  // the transparent colour or a colour of the picture, never a mix of the two.
  QImage inside(image.size(), QImage::Format_Grayscale8);
  // The mask needs the same size and ratio as the picture, so that keep[x] and row[x] are the same
  // spot. At ratio 2 the frame of 5 units is 10 stored pixels wide in both.
  inside.setDevicePixelRatio(ratio);
  inside.fill(0);
  QPainter mask(&inside);
  mask.setRenderHint(QPainter::Antialiasing, false);
  mask.setPen(Qt::NoPen);
  mask.setBrush(Qt::white);
  mask.drawRoundedRect(QRectF(5, 5, kSplashWidth - 10, kSplashHeight - 10), 14, 14);
  mask.end();
  for (int y = 0; y < image.height(); ++y) {
    // The cast holds because Format_RGB32 stores each pixel as one 32-bit QRgb; another format
    // would need another loop. The loops count stored pixels, not units.
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    const uchar* keep = inside.constScanLine(y);
    for (int x = 0; x < image.width(); ++x) {
      if (keep[x] == 0) {
        row[x] = kSplashTransparent;
      }
    }
  }
  return image;
}

QImage IconPicture(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined contents, so the corners outside the rounded square must be cleared
  // first.
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  // All coordinates below are on a 64-unit grid. At size 16 the scale is 0.25, and the 60-unit
  // square becomes 15 pixels wide.
  p.scale(size / 64.0, size / 64.0);
  QLinearGradient background(0, 2, 0, 62);
  background.setColorAt(0, QColor(40, 96, 160));
  background.setColorAt(1, QColor(20, 130, 140));
  p.setPen(Qt::NoPen);
  p.setBrush(background);
  p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
  DrawPhoto(p, QRectF(8, 10, 40, 34), -8, QColor(110, 170, 225));
  p.setBrush(QColor(20, 60, 90, 160));
  p.drawEllipse(QPointF(47, 46), 13, 13);
  DrawDownloadMark(p, QRectF(38, 35, 18, 20), QColor(130, 240, 170));
  p.end();
  return image;
}

QIcon ProgramIcon() {
  QIcon icon;
  // Each size is painted afresh rather than shrunk from a larger one. QPixmap needs the
  // application object to exist, so this cannot run before it.
  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    icon.addPixmap(QPixmap::fromImage(IconPicture(size)));
  }
  return icon;
}

}  // namespace tarnwick
