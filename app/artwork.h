#pragma once

#include <QIcon>
#include <QImage>
#include <QRgb>
#include <QString>

// The program's own pictures, drawn in code: the splash picture and the icon.
namespace tarnwick {

// The colour of the splash picture that is cut away (red 125, green 0, blue 125).
inline constexpr QRgb kSplashTransparent = qRgb(125, 0, 125);
inline constexpr int kSplashWidth = 330;
inline constexpr int kSplashHeight = 189;

// 330 x 189, 24-bit colour: a picture framed by five pixels of the transparent colour, with
// rounded corners, so the splash shows as a rounded rectangle. Its texts use family. Drawn at
// devicePixelRatio (2: 660 x 378 pixels for the same 330 x 189), so it is sharp on a scaled
// screen.
QImage SplashPicture(const QString& family, qreal devicePixelRatio = 1.0);

// The icon at size x size pixels (transparent around the rounded square).
QImage IconPicture(int size);
// The icon in every size a desktop asks for (16 to 256 pixels).
QIcon ProgramIcon();

}  // namespace tarnwick
