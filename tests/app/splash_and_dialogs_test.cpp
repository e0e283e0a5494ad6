// The splash screen's outline and window, the pictures drawn in code, and the dialog builder.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QtTest/QtTest>

#include "app/artwork.h"
#include "app/dialog_template.h"
#include "app/dialog_templates.h"
#include "app/notice_box.h"
#include "app/splash_region.h"
#include "app/splash_screen.h"
#include "app/tarnwick_application.h"
#include "window/control_ids.h"

using namespace tarnwick;

namespace {

// The transparent colour of the small test pictures. The splash picture test expects its frame in
// this colour too, so its red, green and blue must equal those of kSplashTransparent.
constexpr QRgb kKey = qRgb(125, 0, 125);
constexpr QRgb kInk = qRgb(10, 20, 30);

// A picture from rows of '#' (opaque) and '.' (the transparent colour).
QImage Picture(const QStringList& rows) {
  // The first row sets the width, so there must be at least one row and all rows must be equally
  // long: a shorter one would leave pixels that QImage does not initialise, a longer one would
  // write outside the image.
  QImage image(rows[0].size(), rows.size(), QImage::Format_RGB32);
  for (int y = 0; y < rows.size(); ++y) {
    for (int x = 0; x < rows[y].size(); ++x) {
      image.setPixel(x, y, rows[y][x] == QLatin1Char('#') ? kInk : kKey);
    }
  }
  return image;
}

// Keeps the order of the runs, so the comparisons also check that they come row by row, from left
// to right.
QList<QRect> Runs(const QStringList& rows) {
  const std::vector<QRect> runs = RegionRunsOf(Picture(rows), kKey);
  return QList<QRect>(runs.begin(), runs.end());
}

}  // namespace

class SplashAndDialogsTest : public QObject {
  Q_OBJECT

 private slots:
  // QtTest runs this before the test functions. The splash picture and the dialog units below are
  // made from QApplication::font(), which has to be set first.
  void initTestCase() { TarnwickApplication::SetUpFont(); }

  void outlineIsOneRectanglePerRunOfEachRow() {
    // A run reaching the right edge ends there; the next row starts fresh; a transparent last
    // pixel is left out.
    QCOMPARE(Runs({"..##", "#...", ".#.#", "##.."}),
             (QList<QRect>{QRect(2, 0, 2, 1), QRect(0, 1, 1, 1), QRect(1, 2, 1, 1),
                           QRect(3, 2, 1, 1), QRect(0, 3, 2, 1)}));
    QCOMPARE(Runs({"....", "...."}), QList<QRect>{});
    QVERIFY(BuildRegionFromBitmap(Picture({"....", "...."}), kKey).isEmpty());
    // Without any transparent pixel: the whole rectangle.
    QCOMPARE(BuildRegionFromBitmap(Picture({"###", "###"}), kKey), QRegion(0, 0, 3, 2));
    // Row 1 gives two runs, at x = 0 and x = 2, so the point (1, 1) between them is a hole.
    const QRegion ring = BuildRegionFromBitmap(Picture({"###", "#.#", "###"}), kKey);
    QVERIFY(!ring.contains(QPoint(1, 1)));
    QVERIFY(ring.contains(QPoint(2, 1)));
    // The colour is compared exactly (alpha aside).
    QImage nearly = Picture({"#."});
    // Blue is 124 instead of 125. That single step makes the pixel opaque, while the one at x = 1
    // stays transparent, which leaves a 1 x 1 region.
    nearly.setPixel(0, 0, qRgb(125, 0, 124));
    QCOMPARE(BuildRegionFromBitmap(nearly, kKey), QRegion(0, 0, 1, 1));
  }

  void theSplashPictureIsARoundedRectangleFramedInTheTransparentColour() {
    const QImage picture = SplashPicture(QApplication::font().family());
    QCOMPARE(picture.size(), QSize(330, 189));
    const auto key = [&picture](int x, int y) {
      return (picture.pixel(x, y) & 0xFFFFFF) == (kKey & 0xFFFFFF);
    };
    for (int i = 0; i < 5; ++i) {  // five pixels of frame on every side
      QVERIFY(key(i, 94) && key(329 - i, 94) && key(165, i) && key(165, 188 - i));
    }
    // The first pixels inside the frame: 330 - 1 - 5 = 324 across and 189 - 1 - 5 = 183 down.
    QVERIFY(!key(5, 94) && !key(324, 94) && !key(165, 5) && !key(165, 183));
    QVERIFY(key(5, 5) && key(324, 183));  // rounded corners
    // No pixel blends the transparent colour into the picture: the outline stays clean.
    for (int y = 0; y < picture.height(); ++y) {
      for (int x = 0; x < picture.width(); ++x) {
        const QColor c = QColor::fromRgb(picture.pixel(x, y));
        if (!key(x, y)) {
          // Smoothed edges drawn against the transparent colour would leave pixels near it, such
          // as (120, 10, 120). They would not equal the key, so the region would keep them as a
          // coloured fringe.
          QVERIFY2(!(c.red() > 90 && c.green() < 40 && c.blue() > 90),
                   qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
        }
      }
    }
    // The frame drops out on both sides: 330 - 2 * 5 = 320 and 189 - 2 * 5 = 179.
    const QRegion outline = BuildRegionFromBitmap(picture, kSplashTransparent);
    QCOMPARE(outline.boundingRect(), QRect(5, 5, 320, 179));
  }

  void theStartUpSplashIsATopMostShapedToolWindow() {
    QVERIFY(!SplashScreen::FadesSupported());  // offscreen: shown plainly
    // QPointer turns null when the splash deletes itself, which lets the test wait for the
    // deletion without touching a dead object.
    QPointer<SplashScreen> splash = new SplashScreen();
    QVERIFY(splash->Create(nullptr, QStringLiteral("正在获取配置信息，请稍等..."), 0, 15));
    QVERIFY(!splash->LoadPicture(QImage(), kSplashTransparent));
    QVERIFY(splash->LoadPicture(SplashPicture(QApplication::font().family()), kSplashTransparent));
    // The size is given in tenths of a point: 120 becomes the 12 points checked below.
    splash->ChooseTextFont(QApplication::font().family(), 120);
    splash->SetTextArea(QRect(50, 20, 241, 40));
    splash->SetTextColour(Qt::white);
    splash->SetTextFlags(Qt::AlignCenter | Qt::TextSingleLine);
    const Qt::WindowFlags flags = splash->windowFlags();
    QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
    QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
    // The window types share bits, so the type is compared whole under its mask instead of with
    // testFlag.
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
    QVERIFY(!flags.testFlag(Qt::NoDropShadowWindowHint));
    QCOMPARE(splash->TextFont().pointSize(), 12);
    QCOMPARE(splash->TextFont().weight(), QFont::Normal);

    QElapsedTimer shown;
    shown.start();
    splash->ShowSplash();
    QVERIFY(shown.elapsed() < 400);  // no blend here
    QVERIFY(splash->isVisible());
    QCOMPARE(splash->size(), QSize(330, 189));
    QCOMPARE(splash->mask(), splash->Outline());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Centred in the available area rather than the full screen; a width of 800 would give x =
    // (800 - 330) / 2 = 235 from its left edge.
    QCOMPARE(splash->pos(), QPoint(screen.x() + (screen.width() - 330) / 2,
                                   screen.y() + (screen.height() - 189) / 2));
    // No auto-close: it stays until closed, then deletes itself.
    QTest::qWait(50);
    QVERIFY(splash->isVisible());
    // Closing hides the window at once, but the object goes later, while QTRY_VERIFY runs the
    // event loop.
    splash->CloseSplash();
    QVERIFY(!splash->isVisible());
    QTRY_VERIFY(splash.isNull());
  }

  void aSplashClosesByItsTimerOrOnInputWhenAsked() {
    QPointer<SplashScreen> timed = new SplashScreen();
    timed->Create(nullptr, QStringLiteral("x"), 30, 0);
    timed->LoadPicture(Picture({"##", "##"}), kKey);
    timed->ShowSplash();
    QVERIFY(timed->windowFlags().testFlag(Qt::NoDropShadowWindowHint));
    QTRY_VERIFY(timed.isNull());

    QPointer<SplashScreen> touched = new SplashScreen();
    touched->Create(nullptr, QStringLiteral("x"), 0, SplashScreen::kHideOnInput);
    touched->LoadPicture(Picture({"##", "##"}), kKey);
    touched->ShowSplash();
    QTest::mouseClick(touched, Qt::LeftButton);
    QTRY_VERIFY(touched.isNull());

    // An all-transparent picture: nothing is shown.
    QPointer<SplashScreen> empty = new SplashScreen();
    empty->Create(nullptr, QStringLiteral("x"), 0, 0);
    empty->LoadPicture(Picture({"..", ".."}), kKey);
    QVERIFY(empty->Outline().isEmpty());
    empty->ShowSplash();
    QVERIFY(!empty->isVisible());
    // A splash that was not shown still has to delete itself when closed.
    empty->CloseSplash();
    QTRY_VERIFY(empty.isNull());
  }

  void controlsArePlacedInDialogUnitsOfTheFont() {
    QFont font(QApplication::font().family());
    font.setPointSize(9);
    QWidget host;
    const DialogControls controls = BuildDialog(&host, MainWindowTemplate(), font);
    const DialogUnits units = DialogUnitsOf(font);
    // Base units of 0 would shrink the expected rectangles to nothing, and the comparisons below
    // would prove little.
    QVERIFY(units.baseX > 0 && units.baseY > 0);
    QCOMPARE(host.size(), QSize(units.X(351), units.Y(315)));
    QCOMPARE(controls[ctl::kPageUrl]->geometry(), units.Rect(41, 42, 255, 12));
    QCOMPARE(controls[ctl::kFilterPreview]->geometry(), units.Rect(9, 265, 333, 28));
    QVERIFY(qobject_cast<QLineEdit*>(controls[ctl::kPageUrl]) != nullptr);
    QVERIFY(qobject_cast<LinkButton*>(controls[ctl::kResetRule]) != nullptr);
    // A larger font makes a larger window: the layout scales with the font.
    QFont large = font;
    large.setPointSize(18);
    QWidget bigHost;
    const DialogControls bigControls = BuildDialog(&bigHost, MainWindowTemplate(), large);
    // From 9 to 18 points the layout should about double; asking for more than 1.5 times leaves
    // room for rounding in the font's measures.
    QVERIFY(bigHost.width() > host.width() * 3 / 2 && bigHost.height() > host.height() * 3 / 2);
    QVERIFY(bigControls[ctl::kPageUrl]->x() > controls[ctl::kPageUrl]->x());
    // Every control of every template has its widget.
    for (const DialogTemplate* dialog :
         {&MainWindowTemplate(), &AboutTemplate(), &FileNameSettingsTemplate(),
          &DownloadSettingsTemplate(), &NoticeBoxTemplate(), &AddRuleSetTemplate()}) {
      QWidget each;
      const DialogControls built = BuildDialog(&each, *dialog, font);
      // Controls with kStaticId are kept apart in statics; the others must be found in byId, and
      // the two together must match the template's count.
      size_t withId = 0;
      for (const ControlTemplate& control : dialog->controls) {
        withId += control.id != kStaticId ? 1 : 0;
      }
      QCOMPARE(built.byId.size(), withId);
      QCOMPARE(built.byId.size() + built.statics.size(), dialog->controls.size());
    }
  }

  void aOneLineMessageIsCentredBothWays() {
    NoticeBox box;
    box.messageText = QStringLiteral("增加成功");
    box.show();
    auto* label = qobject_cast<QLabel*>(box.Control(1020));
    QCOMPARE(label->text(), QStringLiteral("增加成功"));
    QCOMPARE(label->alignment(), Qt::Alignment(Qt::AlignCenter));
    QCOMPARE(box.windowTitle(), QStringLiteral("Tarnwick"));
    box.close();
    NoticeBox lines;
    lines.messageText = QStringLiteral("第一行\n第二行");
    lines.show();
    // A line break in the text moves it to the top of the label, still centred across.
    QCOMPARE(qobject_cast<QLabel*>(lines.Control(1020))->alignment(),
             Qt::Alignment(Qt::AlignHCenter | Qt::AlignTop));
    // Escape closes it.
    QTest::keyClick(&lines, Qt::Key_Escape);
    QVERIFY(!lines.isVisible());
  }
};

QTEST_MAIN(SplashAndDialogsTest)
#include "splash_and_dialogs_test.moc"
