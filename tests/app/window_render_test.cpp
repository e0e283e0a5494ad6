// Renders the main window and each dialog to PNG files in the build folder, and checks that the
// window's font draws every character of the texts it shows.
#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QtTest/QtTest>

#include "app/about_dialog.h"
#include "app/add_rule_set_dialog.h"
#include "app/artwork.h"
#include "app/daemon_settings_dialog.h"
#include "app/dialog_template.h"
#include "app/download_settings_dialog.h"
#include "app/failed_pictures_dialog.h"
#include "app/file_name_settings_dialog.h"
#include "app/notice_box.h"
#include "app/splash_screen.h"
#include "app/tarnwick_application.h"
#include "app/ui_font.h"
#include "net/network.h"
#include "tests/app/window_fixture.h"

using namespace tarnwick;
using tarnwick::test::WindowFixture;

namespace {

// Every text a widget and its children show, with the font each is drawn in.
void CollectTexts(QWidget* root, QList<QPair<QFont, QString>>& texts) {
  const auto add = [&texts](QWidget* widget, const QString& text) {
    if (!text.isEmpty()) {
      texts.append({widget->font(), text});
    }
  };
  // findChildren searches all levels but leaves out the root itself, hence the prepend.
  QList<QWidget*> widgets = root->findChildren<QWidget*>();
  widgets.prepend(root);
  for (QWidget* widget : widgets) {
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      add(widget, label->text());
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      add(widget, button->text());
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
      add(widget, group->title());
    } else if (auto* link = qobject_cast<LinkButton*>(widget)) {
      add(widget, link->text());
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
      for (int i = 0; i < combo->count(); ++i) {
        add(widget, combo->itemText(i));
      }
    } else if (auto* bar = qobject_cast<QMenuBar*>(widget)) {
      for (QAction* action : bar->actions()) {
        add(widget, action->text());
        if (action->menu() != nullptr) {
          for (QAction* item : action->menu()->actions()) {
            // Items are drawn in the menu's font, which may differ from the bar's. Submenus of
            // these menus are not entered.
            add(action->menu(), item->text());
          }
        }
      }
    }
  }
}

QString RenderDir() {
  const QString dir = QStringLiteral(TARNWICK_RENDER_DIR);
  // Creates missing parent folders too, and succeeds when the folder is already there.
  QDir().mkpath(dir);
  return dir;
}

// Shows the widget, saves what it draws as a picture, then checks each collected text in its own
// font. A failed QVERIFY returns from this helper alone, so the calling test goes on to its next
// widget.
void Render(QWidget* widget, const QString& name) {
  widget->show();
  QVERIFY(QTest::qWaitForWindowExposed(widget));
  const QString path = RenderDir() + QLatin1Char('/') + name + QStringLiteral(".png");
  // The alpha channel is needed for the pixels cleared below to be saved as transparent.
  QImage shot = widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  if (!widget->mask().isEmpty()) {  // as the window system shows it: cut to its outline
    for (int y = 0; y < shot.height(); ++y) {
      for (int x = 0; x < shot.width(); ++x) {
        // The mask is in widget coordinates and the loop in image pixels; the two agree at a
        // device pixel ratio of 1.
        if (!widget->mask().contains(QPoint(x, y))) {
          shot.setPixel(x, y, qRgba(0, 0, 0, 0));
        }
      }
    }
  }
  QVERIFY2(shot.save(path), qPrintable(path));
  QList<QPair<QFont, QString>> texts;
  CollectTexts(widget, texts);
  // The title is not among the texts of the child widgets, so it is added here.
  texts.append({widget->font(), widget->windowTitle()});
  QVERIFY(!texts.isEmpty());
  for (const auto& [font, text] : texts) {
    const QString missing = MissingGlyphs(font, text);
    QVERIFY2(missing.isEmpty(),
             qPrintable(name + QStringLiteral(": ") + font.family() + QStringLiteral(" lacks ") +
                        missing + QStringLiteral(" of ") + text));
  }
}

}  // namespace

class WindowRenderTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    TarnwickApplication::SetUpFont();
    QApplication::setWindowIcon(ProgramIcon());
  }

  void theWindowsFontDrawsChinese() {
    const QFont font = QApplication::font();
    QVERIFY2(MissingGlyphs(font, UiTextSample()).isEmpty(), qPrintable(font.family()));
    QCOMPARE(font.pointSize(), 9);
  }

  void rendersTheMainWindowAndEveryDialog() {
    // The dialogs below take this fixture's window as parent and are declared after it, so they
    // are destroyed first; the other way round the window would try to delete objects on the
    // stack.
    WindowFixture fixture;
    MainWindow& window = fixture.Start(QStringLiteral("http://www.example.com/album/(*).html"));
    SetWidgetText(window.Control(1001), QStringLiteral("1"));
    SetWidgetText(window.Control(1002), QStringLiteral("10"));
    SetWidgetText(window.Control(1003), QStringLiteral("2"));
    Render(&window, QStringLiteral("main_window"));
    int index = 0;
    for (QMenu* menu : window.Menu().menus) {
      // Counted before the check, so a file name keeps the menu's place: with the second of three
      // disabled, the files are menu_1 and menu_3.
      ++index;
      if (menu->isEnabled()) {
        // popup returns at once, while exec would wait for the menu to close.
        menu->popup(window.mapToGlobal(QPoint(0, 0)));
        Render(menu, QStringLiteral("menu_%1").arg(index));
        menu->hide();
      }
    }

    NoticeBox box(&window);
    box.messageText = QStringLiteral("增加成功");
    Render(&box, QStringLiteral("notice_box"));
    // A long message with a second line, to picture the box with more text than the short one
    // above.
    NoticeBox longBox(&window);
    longBox.messageText = ToQString(kMsgDatabaseReadOnly) +
                          QStringLiteral("/usr/share/tarnwick/config.nrk，请检查文件的权限。") +
                          QStringLiteral("\n第二行");
    Render(&longBox, QStringLiteral("notice_box_long"));
    AboutDialog about(&window);
    Render(&about, QStringLiteral("about"));
    AddRuleSetDialog addRuleSet(&window);
    Render(&addRuleSet, QStringLiteral("add_rule_set"));
    DownloadSettingsDialog downloadSettings(window.Core(), &window);
    Render(&downloadSettings, QStringLiteral("download_settings"));
    FileNameSettingsDialog fileNameSettings(window.Core(), &window);
    Render(&fileNameSettings, QStringLiteral("file_name_settings"));
    DaemonSettingsDialog daemonSettings(window.Core(), &window);
    Render(&daemonSettings, QStringLiteral("daemon_settings"));
    FailedPicturesDialog failed({{QStringLiteral("http://www.example.com/p/1.jpg"),
                                  QStringLiteral("1.jpg"), QStringLiteral("HTTP 404")}},
                                &window);
    Render(&failed, QStringLiteral("failed_pictures"));

    // On the heap, because a splash deletes itself after CloseSplash. Render shows it with show()
    // instead of ShowSplash, so the picture does not depend on a fade.
    auto* splash = new SplashScreen();
    splash->Create(nullptr, ToQString(u"正在获取配置信息，请稍等..."), 0, 15);
    splash->LoadPicture(SplashPicture(QApplication::font().family()), kSplashTransparent);
    splash->ChooseTextFont(QApplication::font().family(), 120);
    splash->SetTextArea(QRect(50, 20, 241, 40));
    splash->SetTextColour(Qt::white);
    splash->SetTextFlags(Qt::AlignCenter | Qt::TextSingleLine);
    Render(splash, QStringLiteral("splash"));
    splash->CloseSplash();
    // These are plain pictures rather than widgets, so they are saved directly, without the check
    // of texts.
    QVERIFY(IconPicture(256).save(RenderDir() + QStringLiteral("/icon_256.png")));
    QVERIFY(IconPicture(32).save(RenderDir() + QStringLiteral("/icon_32.png")));
  }
};

// Written out instead of QTEST_MAIN, because the session has to exist before the QApplication. The
// locals are destroyed in reverse, so network also outlives app.
int main(int argc, char** argv) {
  // The first session of the process, before Qt starts its threads (net/network.h); each window
  // of the tests has a session of its own.
  NetworkSession network;
  QApplication app(argc, argv);
  WindowRenderTest test;
  // qExec returns the number of failed tests, so the exit code is 0 when they all pass.
  return QTest::qExec(&test, argc, argv);
}

#include "window_render_test.moc"
