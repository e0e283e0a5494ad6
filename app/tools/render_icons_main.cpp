// tarnwick-render-icons: writes the program's icon, as the window draws it (app/artwork.h), as
// PNG files for the desktop's icon theme: FOLDER/<size>x<size>/apps/NAME.png for each size.
// Run at build time: the icon is painted on a QImage, which needs no display and no application
// object.

#include <QDir>
#include <QImage>
#include <QString>
#include <cstdio>

#include "app/artwork.h"

// 96 dots per inch, the resolution the files state.
constexpr int kDotsPerMeter = 3780;

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: tarnwick-render-icons FOLDER NAME SIZE...\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  const QString name = QString::fromLocal8Bit(argv[2]);
  for (int i = 3; i < argc; ++i) {
    bool number = false;
    const int size = QString::fromLocal8Bit(argv[i]).toInt(&number);
    if (!number || size < 8 || size > 1024) {
      std::fprintf(stderr, "tarnwick-render-icons: not a size: %s\n", argv[i]);
      return 2;
    }
    const QString dir = QStringLiteral("%1/%2x%2/apps").arg(folder).arg(size);
    const QString file = QStringLiteral("%1/%2.png").arg(dir, name);
    QImage icon = tarnwick::IconPicture(size);
    icon.setDotsPerMeterX(kDotsPerMeter);
    icon.setDotsPerMeterY(kDotsPerMeter);
    if (!QDir().mkpath(dir) || !icon.save(file, "PNG")) {
      std::fprintf(stderr, "tarnwick-render-icons: cannot write %s\n", qPrintable(file));
      return 1;
    }
  }
  return 0;
}
