// The main window on a small screen at scale 2 (a 1280 x 900 screen of device pixel ratio 2:
// 640 x 450 for the window), as tests/app/CMakeLists.txt sets up the offscreen screen: the
// window fits the screen and scrolls to its bottom, and the splash is drawn at the screen's
// ratio.
#include <QGuiApplication>
#include <QProgressBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest/QtTest>

#include "app/artwork.h"
#include "app/splash_screen.h"
#include "app/tarnwick_application.h"
#include "app/thumbnail_strip.h"
#include "tests/app/window_fixture.h"

using namespace tarnwick;
using tarnwick::test::WindowFixture;

class SmallScreenTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { TarnwickApplication::SetUpFont(); }

  void theWindowFitsAndScrollsToItsBottom() {
    QScreen* screen = QGuiApplication::primaryScreen();
    QCOMPARE(screen->devicePixelRatio(), 2.0);
    const QRect room = screen->availableGeometry();
    QCOMPARE(room.size(), QSize(640, 450));
    WindowFixture f;
    MainWindow& window = f.Start();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY2(window.width() <= room.width() && window.height() <= room.height(),
             qPrintable(QStringLiteral("%1x%2").arg(window.width()).arg(window.height())));
    QScrollArea* scroller = window.Scroller();
    QVERIFY(scroller->verticalScrollBar()->maximum() > 0);
    // The bottom of the window (the tiles) can be reached.
    scroller->ensureWidgetVisible(window.Thumbnails());
    const QPoint bottom = window.Thumbnails()->mapTo(scroller->viewport(),
                                                     QPoint(0, window.Thumbnails()->height() - 1));
    QVERIFY2(scroller->viewport()->rect().contains(bottom),
             qPrintable(QStringLiteral("%1,%2").arg(bottom.x()).arg(bottom.y())));
  }

  void theSplashIsDrawnAtTheScreensRatio() {
    const QImage picture = SplashPicture(QApplication::font().family(), 2.0);
    QCOMPARE(picture.size(), QSize(2 * kSplashWidth, 2 * kSplashHeight));
    QCOMPARE(picture.devicePixelRatio(), 2.0);
    SplashScreen splash;
    QVERIFY(splash.Create(nullptr, QStringLiteral("正在获取配置信息，请稍等..."), 0,
                          SplashScreen::kCenterScreen));
    QVERIFY(splash.LoadPicture(picture, kSplashTransparent));
    QCOMPARE(splash.size(), QSize(kSplashWidth, kSplashHeight));
    QVERIFY(!splash.mask().isEmpty());
    QVERIFY(splash.mask().boundingRect().width() <= kSplashWidth);
  }
};

QTEST_MAIN(SmallScreenTest)
#include "small_screen_test.moc"
