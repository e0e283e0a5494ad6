// What a user sees of a run and keeps across starts, driven as a user would: the progress bar of
// a slow run, Escape during a run, a stopped run's text, the thumbnails of a 200-picture run and
// their memory bound, the form after a restart, Qt's own texts in Chinese, captions that fit,
// and the messages of a desktop that cannot open what it is asked to.
#include <QBuffer>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTranslator>
#include <QtTest/QtTest>
#include <filesystem>
#include <string>

#include "app/add_rule_set_dialog.h"
#include "app/desktop.h"
#include "app/failed_pictures_dialog.h"
#include "app/tarnwick_application.h"
#include "app/template_dialog.h"
#include "app/thumbnail_strip.h"
#include "app/translations.h"
#include "settings/app_config.h"
#include "tests/app/window_fixture.h"
#include "tests/support/picture_site.h"
#include "window/control_ids.h"
#include "window/menu_ids.h"

using namespace tarnwick;
using tarnwick::test::PictureSite;
using tarnwick::test::WindowFixture;
using tarnwick::test::WriteFileBytes;

namespace {

QLineEdit* Edit(MainWindow& window, int id) {
  return qobject_cast<QLineEdit*>(window.Control(id));
}
QString Text(MainWindow& window, int id) {
  return WidgetText(window.Control(id));
}
QPushButton* DownloadButton(MainWindow& window) {
  return qobject_cast<QPushButton*>(window.Control(ctl::kDownloadButton));
}

// A real picture: a PNG of the given size and colour.
std::string Png(int width, int height, QColor colour) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

void SaveRender(QWidget* widget, const QString& name) {
  const QString dir = QStringLiteral(TARNWICK_RENDER_DIR);
  QDir().mkpath(dir);
  QVERIFY(widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
}

}  // namespace

class RunViewsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { TarnwickApplication::SetUpFont(); }

  // A slow picture moves the bar before it ends (its bytes and its share), Escape does not end
  // the program during the run, and the stop says so on the status line.
  void theProgressBarMovesAndEscapeWaitsForTheRun() {
    PictureSite site;
    const std::string big = Png(64, 64, Qt::red) + std::string(300000, '\0');
    site.Add("/s.html", "<title>慢</title><img src=\"/gone.jpg\"><img src=\"/slow.png\">", 200,
             "text/html; charset=utf-8");
    site.Add("/gone.jpg", "missing", 404, "text/html");
    site.AddStall("/slow.png", big);
    WindowFixture f;
    MainWindow& window = f.Start(QString::fromStdString(site.Url("/s.html")));
    QSignalSpy finished(&window, &MainWindow::jobFinished);
    QProgressBar* bar = window.Progress();
    QCOMPARE(bar->value(), 0);
    QVERIFY(bar->format().isEmpty());
    DownloadButton(window)->click();
    QTRY_VERIFY_WITH_TIMEOUT(bar->value() > 500 && bar->value() < 1000, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(bar->format().startsWith(QStringLiteral("1/2 张，")), 20000);
    QVERIFY2(bar->format().endsWith(QStringLiteral("，失败1张")), qPrintable(bar->format()));
    QVERIFY2(bar->format().contains(QStringLiteral("KB")), qPrintable(bar->format()));
    QCOMPARE(window.Thumbnails()->count(), 1);  // the failed picture's tile
    SaveRender(&window, QStringLiteral("main_window_running"));

    // Escape (on the window, and from the address box) leaves the window and the run alone.
    QTest::keyClick(&window, Qt::Key_Escape);
    QTest::keyClick(Edit(window, ctl::kPageUrl), Qt::Key_Escape);
    QTest::qWait(50);
    QVERIFY(window.isVisible());
    QVERIFY(window.Core().JobActive());

    DownloadButton(window)->click();  // stop
    QVERIFY(finished.wait(30000));
    QVERIFY2(
        Text(window, ctl::kStatus).contains(QStringLiteral(":下载已终止，保存图片0张，失败1张")),
        qPrintable(Text(window, ctl::kStatus)));
    // With no run going, Escape closes the window.
    QTest::keyClick(&window, Qt::Key_Escape);
    QTRY_VERIFY(!window.isVisible());
    site.ReleaseAll();
  }

  // 200 pictures: a tile each, the newest first, each thumbnail decoded at tile size; a failed
  // picture is marked with its reason; double-click opens a picture, the menu item its folder.
  void thumbnailsOfARun() {
    PictureSite site;
    std::string page = "<title>两百</title>";
    for (int i = 0; i < 200; ++i) {
      const std::string path = "/p/" + std::to_string(i) + ".png";
      page += "<img src=\"" + path + "\">";
      site.Add(path, Png(400, 300, QColor::fromHsv(i * 359 / 200, 200, 220)), 200, "image/png");
    }
    page += "<img src=\"/p/gone.png\">";
    site.Add("/p/gone.png", "missing", 404, "text/html");
    site.Add("/p.html", page, 200, "text/html; charset=utf-8");
    WindowFixture f;
    MainWindow& window = f.Start(QString::fromStdString(site.Url("/p.html")));
    QSignalSpy finished(&window, &MainWindow::jobFinished);
    DownloadButton(window)->click();
    QVERIFY(finished.wait(60000));
    ThumbnailStrip* strip = window.Thumbnails();
    QCOMPARE(strip->count(), 201);
    QTRY_COMPARE_WITH_TIMEOUT(strip->Decoded(), 200, 30000);
    QCOMPARE(window.Progress()->value(), 1000);
    QVERIFY2(window.Progress()->format().startsWith(QStringLiteral("201/201 张，")),
             qPrintable(window.Progress()->format()));
    // Each thumbnail at most the tile's size: 72 x 54 for a 400 x 300 picture.
    QVERIFY(strip->ThumbnailBytes() <= 200 * 72 * 54 * 4);
    QVERIFY(strip->ThumbnailBytes() > 0);
    int failed = -1;
    for (int row = 0; row < strip->count(); ++row) {
      QListWidgetItem* tile = strip->item(row);
      if (tile->data(ThumbnailStrip::kStateRole).toInt() ==
          static_cast<int>(PictureState::kFailed)) {
        failed = row;
        QVERIFY2(tile->toolTip().contains(QStringLiteral("服务器返回 HTTP 404")),
                 qPrintable(tile->toolTip()));
      } else {
        QVERIFY2(QFileInfo::exists(strip->PathAt(row)), qPrintable(strip->PathAt(row)));
      }
    }
    QVERIFY(failed >= 0);
    const QString album = f.Folder() + QStringLiteral("/两百");
    // The newest first: the tile at the top is one of the last pictures to end.
    QVERIFY(strip->PathAt(0).startsWith(album + QLatin1Char('/')));
    SaveRender(&window, QStringLiteral("main_window_thumbnails"));

    const int picture = failed == 0 ? 1 : 0;
    const QRect tile = strip->visualItemRect(strip->item(picture));
    QTest::mouseClick(strip->viewport(), Qt::LeftButton, Qt::NoModifier, tile.center());
    QTest::mouseDClick(strip->viewport(), Qt::LeftButton, Qt::NoModifier, tile.center());
    QVERIFY(!f.desktop.opened.empty());
    QCOMPARE(f.desktop.opened.back(), QUrl::fromLocalFile(strip->PathAt(picture)));
    strip->OpenFolder(picture);
    QCOMPARE(f.desktop.opened.back(), QUrl::fromLocalFile(album));
    QVERIFY(f.desktop.messages.empty());

    // The next run starts with no tiles and an empty bar.
    site.Add("/none.html", "<title>无</title>", 200, "text/html; charset=utf-8");
    Edit(window, ctl::kPageUrl)->setText(QString::fromStdString(site.Url("/none.html")));
    DownloadButton(window)->click();
    QCOMPARE(strip->count(), 0);
    QCOMPARE(window.Progress()->value(), 0);
    QVERIFY(finished.wait(30000));
  }

  // However many pictures a run saves, the strip keeps kMaxTiles of them, and their thumbnails.
  void tenThousandPicturesKeepTheMemoryBound() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.png"));
    WriteFileBytes(path.toStdString(), Png(800, 800, Qt::blue));
    ThumbnailStrip strip;
    for (int i = 0; i < 10000; ++i) {
      strip.AddPicture(
          PictureTile{static_cast<size_t>(i), PictureState::kSaved, u"", FromQString(path), u""});
    }
    QCOMPARE(strip.count(), ThumbnailStrip::kMaxTiles);
    QTRY_COMPARE_WITH_TIMEOUT(strip.Decoded(), ThumbnailStrip::kMaxTiles, 30000);
    const qint64 perTile = qint64{ThumbnailStrip::kTileSize} * ThumbnailStrip::kTileSize * 4;
    QVERIFY(strip.ThumbnailBytes() <= ThumbnailStrip::kMaxTiles * perTile);
    QTest::qWait(100);
    QCOMPARE(strip.Decoded(), ThumbnailStrip::kMaxTiles);  // the tiles that went were not drawn
    QCOMPARE(strip.item(0)->data(ThumbnailStrip::kIdRole).toULongLong(), 9999u);
  }

  // The form comes back after the window was closed (with Escape) and the program started again.
  void theFormComesBackAfterARestart() {
    WindowFixture f;
    {
      MainWindow& window = f.Start();
      Edit(window, ctl::kPageUrl)->setText(QStringLiteral("http://example.org/a/(*).html"));
      Edit(window, ctl::kSavePath)->setText(f.Folder() + QStringLiteral("/相册"));
      Edit(window, ctl::kRangeFrom)->setText(QStringLiteral("2"));
      Edit(window, ctl::kRangeTo)->setText(QStringLiteral("9"));
      Edit(window, ctl::kWildcardWidth)->setText(QStringLiteral("3"));
      Edit(window, ctl::kExclude)->setText(QStringLiteral("thumb"));
      QTest::keyClick(&window, Qt::Key_Escape);
      QTRY_VERIFY(!window.isVisible());
    }
    f.window.reset();
    MainWindow& again = f.Start();
    QCOMPARE(Text(again, ctl::kPageUrl), QStringLiteral("http://example.org/a/(*).html"));
    QCOMPARE(Text(again, ctl::kSavePath), f.Folder() + QStringLiteral("/相册"));
    QCOMPARE(Text(again, ctl::kRangeFrom), QStringLiteral("2"));
    QCOMPARE(Text(again, ctl::kRangeTo), QStringLiteral("9"));
    QCOMPARE(Text(again, ctl::kWildcardWidth), QStringLiteral("3"));
    QCOMPARE(Text(again, ctl::kExclude), QStringLiteral("thumb"));
    QCOMPARE(
        Text(again, ctl::kRangePreview),
        QStringLiteral("http://example.org/a/002.html\r\n......\r\nhttp://example.org/a/009.html"));
  }

  // With Qt's Chinese texts installed, the folder picker and the edit menu speak Chinese.
  void qtsOwnDialogsSpeakChinese() {
    QVERIFY(InstallTranslations(QLocale(QLocale::Chinese, QLocale::China), QString()) != nullptr);
    QFileDialog picker(nullptr, QStringLiteral("请选择文件保存目录："));
    picker.setOption(QFileDialog::DontUseNativeDialog);
    picker.setFileMode(QFileDialog::Directory);
    picker.setOption(QFileDialog::ShowDirsOnly);
    picker.show();
    QStringList texts;
    for (QAbstractButton* button : picker.findChildren<QAbstractButton*>()) {
      texts << button->text();
    }
    for (QLabel* label : picker.findChildren<QLabel*>()) {
      texts << label->text();
    }
    for (const char* english : {"&Choose", "Cancel", "Look in:", "Directory:"}) {
      QVERIFY2(!texts.contains(QLatin1String(english)), qPrintable(texts.join(QLatin1Char('|'))));
    }
    QVERIFY2(texts.contains(QStringLiteral("取消")), qPrintable(texts.join(QLatin1Char('|'))));
    picker.hide();
    QLineEdit edit;
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList items;
    for (QAction* action : menu->actions()) {
      items << action->text();
    }
    QVERIFY2(items.join(QString()).contains(QStringLiteral("复制")), qPrintable(items.join('|')));
    // An English desktop without the window's catalogue gets nothing, and the Chinese stays.
    QCOMPARE(InstallTranslations(QLocale(QLocale::English), QStringLiteral("/nonexistent")),
             nullptr);
    QCOMPARE(WindowText(u"下载参数设置"), QStringLiteral("下载参数设置"));
  }

  // An English desktop gets the window's own English catalogue, as built.
  void anEnglishDesktopGetsTheWindowsCatalogue() {
    QTranslator* english =
        InstallTranslations(QLocale(QLocale::English), QStringLiteral(TARNWICK_CATALOGUE_DIR));
    QVERIFY(english != nullptr);
    QCOMPARE(WindowText(u"下载参数设置"), QStringLiteral("Download settings"));
    QCOMPARE(WindowText(u"网址："), QStringLiteral("URL:"));
    QCOMPARE(WindowText(u"没有译文的文字"), QStringLiteral("没有译文的文字"));
    QCoreApplication::removeTranslator(english);
    delete english;
    QCOMPARE(WindowText(u"网址："), QStringLiteral("网址："));
  }

  // Captions are given whole (no program name appended) and every box is wide enough for its.
  void captionsShowWhole() {
    WindowFixture f;
    MainWindow& window = f.Start();
    QCOMPARE(window.windowTitle(), QStringLiteral("Tarnwick - 网页图片批量下载"));
    AddRuleSetDialog name(&window);
    QCOMPARE(name.windowTitle(), QStringLiteral("在此输入你要保存为的类型名"));
    QVERIFY(name.width() >= CaptionWidth(name.windowTitle()));
    // The standard box: caption "Tarnwick", wide enough for it even for a short text.
    Desktop::Install(nullptr);  // the real desktop's boxes, for this check
    int width = 0;
    QString title;
    test::OnNextDialog([&](QDialog* box) {
      width = box->width();
      title = box->windowTitle();
      box->accept();
    });
    Desktop::Current().ShowMessage(&window, MessageKind::kStandard, QStringLiteral("好"));
    Desktop::Install(&f.desktop);
    QCOMPARE(title, QStringLiteral("Tarnwick"));
    QVERIFY2(width >= CaptionWidth(title), qPrintable(QString::number(width)));
  }

  // The failure list's reason column stands in view beside long addresses, and every column
  // can be resized.
  void theFailureListsReasonsAreInView() {
    const QString address = QStringLiteral("http://example.org/") + QString(300, QLatin1Char('a'));
    std::vector<FailedPicture> failed{{address, QStringLiteral("/tmp/") + QString(200, 'b'),
                                       QStringLiteral("服务器返回 HTTP 404")}};
    FailedPicturesDialog list(failed, nullptr);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QTableWidget* table = list.Table();
    const int reasonRight = table->horizontalHeader()->sectionPosition(2) +
                            table->fontMetrics().horizontalAdvance(failed[0].reason);
    QVERIFY2(
        reasonRight <= table->viewport()->width(),
        qPrintable(QStringLiteral("%1 > %2").arg(reasonRight).arg(table->viewport()->width())));
    for (int column = 0; column < 3; ++column) {
      QCOMPARE(table->horizontalHeader()->sectionResizeMode(column), QHeaderView::Interactive);
    }
    QVERIFY(table->horizontalHeader()->stretchLastSection());
    QCOMPARE(table->item(0, 0)->toolTip(), address);
  }

  // A folder or picture the desktop cannot open is named with the reason; a damaged rule
  // database is named with its path and reason, over the window once it is on the screen.
  void failuresAtTheDesktopsEdgeSayWhichAndWhy() {
    WindowFixture f;
    WriteFileBytes(f.Path("config.nrk"), std::string(8192, 'x'));
    AppConfig config;
    config.usageUrl = "https://tarnwick.example/help.html";
    QVERIFY(SaveAppConfig(config, FromUtf8(f.dir.Slashed())));
    MainWindow& window = f.Start();
    QTRY_COMPARE(f.desktop.messages.size(), size_t{1});
    const QString database = f.Folder() + QStringLiteral("/config.nrk");
    QVERIFY2(f.desktop.messages[0].text.startsWith(QStringLiteral("打开数据库失败：") + database +
                                                   QLatin1Char('\n')),
             qPrintable(f.desktop.messages[0].text));
    QVERIFY(f.desktop.messages[0].text.size() > database.size() + 10);  // and why
    QVERIFY(f.desktop.messages[0].overVisibleWindow);

    f.desktop.openSucceeds = false;
    Edit(window, ctl::kSavePath)->setText(f.Folder());
    qobject_cast<QPushButton*>(window.Control(ctl::kOpenSavePath))->click();
    QCOMPARE(f.desktop.messages.back().text, QStringLiteral("无法打开文件夹：") + f.Folder() +
                                                 QLatin1Char('\n') +
                                                 OpenFailureReason(f.Folder(), LocalKind::kFolder));
    QVERIFY(f.desktop.messages.back().text.contains(QStringLiteral("xdg-open")));
    const size_t tried = f.desktop.opened.size();
    Edit(window, ctl::kSavePath)->setText(f.Folder() + QStringLiteral("/没有"));
    qobject_cast<QPushButton*>(window.Control(ctl::kOpenSavePath))->click();
    QCOMPARE(f.desktop.messages.back().text, QStringLiteral("无法打开文件夹：") + f.Folder() +
                                                 QStringLiteral("/没有\n文件夹不存在"));
    QCOMPARE(f.desktop.opened.size(), tried);  // a missing folder is not handed on
    // A web address no browser takes.
    window.MenuItem(menu::kUsage)->trigger();
    QCOMPARE(f.desktop.messages.back().text,
             OpenAddressFailureText(QStringLiteral("https://tarnwick.example/help.html")));
    QVERIFY(f.desktop.messages.back().text.contains(QStringLiteral("浏览器")));
  }
};

QTEST_MAIN(RunViewsTest)
#include "run_views_test.moc"
