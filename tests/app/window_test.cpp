// The main window driven as a user would: start-up, previews, rule management, menu, dialogs,
// drops, a whole run from the Download button against a loopback site, and closing mid-run.
#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QDropEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QtTest/QtTest>
#include <filesystem>
#include <fstream>

#include "app/about_dialog.h"
#include "app/add_rule_set_dialog.h"
#include "app/artwork.h"
#include "app/dialog_templates.h"
#include "app/download_settings_dialog.h"
#include "app/failed_pictures_dialog.h"
#include "app/file_name_settings_dialog.h"
#include "app/splash_screen.h"
#include "app/status_line.h"
#include "app/tarnwick_application.h"
#include "app/window_texts.h"
#include "download/download_job.h"
#include "net/network.h"
#include "settings/app_config.h"
#include "settings/settings.h"
#include "tests/app/window_fixture.h"
#include "tests/support/picture_site.h"
#include "window/control_ids.h"
#include "window/menu_ids.h"
#include "window/option_rules.h"

using namespace tarnwick;
using tarnwick::test::OnNextDialog;
using tarnwick::test::PictureSite;
using tarnwick::test::ReadFileBytes;
using tarnwick::test::WindowFixture;
using tarnwick::test::WriteFileBytes;

namespace {

// The first four bytes are a JPEG signature, given with an explicit length so that the array
// counts as bytes and not as text. Cases that must tell pictures apart append a letter, such as
// kJpeg + "a", and compare the saved files byte for byte.
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "jpeg data";

// Gives null when the control with this id is not a QLineEdit. Callers dereference the result
// unchecked, so a wrong id crashes the test instead of failing a comparison.
QLineEdit* Edit(MainWindow& window, int id) {
  return qobject_cast<QLineEdit*>(window.Control(id));
}
// Takes the text in WidgetText's own form, which can differ from what the widget shows: the range
// preview comes back with \r\n where Shown gives \n, and the type list with a leading newline
// before the current entry.
QString Text(MainWindow& window, int id) {
  return WidgetText(window.Control(id));
}
QString Shown(MainWindow& window, int id) {  // what a multi-line edit shows
  return qobject_cast<QPlainTextEdit*>(window.Control(id))->toPlainText();
}
LinkButton* Link(MainWindow& window, int id) {
  return qobject_cast<LinkButton*>(window.Control(id));
}
QComboBox* Types(MainWindow& window) {
  return qobject_cast<QComboBox*>(window.Control(ctl::kTypeList));
}
// Returns the eight rule boxes in a fixed order: start, end, include, exclude, old, new, then the
// two HTML boxes. kDefaultKeywords is compared with this list as a whole, so a change of order
// here must be made there too.
QStringList Keywords(MainWindow& window) {
  QStringList texts;
  for (const int id : {ctl::kStart, ctl::kEnd, ctl::kInclude, ctl::kExclude, ctl::kOld, ctl::kNew,
                       ctl::kHtmlStart, ctl::kHtmlEnd}) {
    texts << Text(window, id);
  }
  return texts;
}
// The state both of a fresh window and after the reset link: a start keyword of src=" and an end
// keyword of one quote, with the six other boxes empty. The positions match those in Keywords().
const QStringList kDefaultKeywords = {
    QStringLiteral("src=\""), QStringLiteral("\""), "", "", "", "", "", ""};

// The dialog's edit id gets text; then its button id is clicked.
void Fill(QDialog* dialog, int id, const QString& text) {
  dialog->findChild<QLineEdit*>();  // the dialog is built
  const auto& controls = qobject_cast<TemplateDialog*>(dialog)->Controls();
  // setText replaces whatever the box held, so a case can fill the same box again with no clearing
  // in between. No key events are sent; tests that need them use QTest::keyClick.
  qobject_cast<QLineEdit*>(controls[id])->setText(text);
}
// Dialog templates mix LinkButton controls with ordinary buttons. The link cast is tried first,
// and whatever is left must be a QAbstractButton, since that second cast is not checked. The click
// runs its handlers before returning, so their effects can be tested on the next line.
void Click(QDialog* dialog, int id) {
  const auto& controls = qobject_cast<TemplateDialog*>(dialog)->Controls();
  if (auto* link = qobject_cast<LinkButton*>(controls[id])) {
    link->click();
  } else {
    qobject_cast<QAbstractButton*>(controls[id])->click();
  }
}

// Plays a drag by sending the enter and drop events straight to the widget. sendEvent returns only
// after delivery, so the mime data can live on the stack. A failed QVERIFY returns from this
// helper alone: the drop is then not sent, but the calling test goes on with a recorded failure.
void Drop(QWidget* target, const QList<QUrl>& urls) {
  QMimeData data;
  data.setUrls(urls);
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  QVERIFY(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
}

// Whether n requests of site wait; never blocks (the GUI thread must go on serving the job).
bool Waiting(PictureSite& site, size_t n) {
  // A wait of zero seconds makes this a poll. Callers repeat it with QTRY_VERIFY_WITH_TIMEOUT,
  // which runs the event loop between two tries, so the window can keep handling what the job
  // reports.
  return site.WaitForWaiting(n, std::chrono::seconds(0));
}

// Threads of this process.
// The threads of the process, without Qt's pooled threads: those come and go with Qt's own
// work (each stays 30 s after its last task) and are not the run's.
int ThreadCount() {
  int count = 0;
  // Linux keeps one directory per thread under /proc/self/task, with the thread's name in its comm
  // file. A thread that ends during the walk leaves an unreadable comm and so an empty name, which
  // still counts as one; callers that wait for a number therefore have to repeat the count.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    std::getline(comm, name);
    // Linux cuts thread names to 15 characters. The name compared here has exactly 15, so it
    // survives whole and equality is enough.
    count += name == "Thread (pooled)" ? 0 : 1;
  }
  return count;
}

}  // namespace

// QTest runs the private slots in the order of their declaration, with initTestCase once before
// them. Each case builds its own WindowFixture, so settings files, recorded messages and prepared
// answers do not pass from one case to the next. The desktop member of the fixture records
// messages, questions and opened addresses for the assertions.
class WindowTest : public QObject {
  Q_OBJECT

 private slots:
  // The font and the icon belong to the application, not to a window, so setting them once before
  // the first case serves the windows of all cases.
  void initTestCase() {
    TarnwickApplication::SetUpFont();
    QApplication::setWindowIcon(ProgramIcon());
  }

  void startUpFillsTheWindowInItsOrder() {
    WindowFixture f;
    // The address is given with blanks and a newline around it, and the address box must show it
    // without them. This is also the case that passes true to Start, and it expects the notice
    // timer to be running afterwards.
    MainWindow& window = f.Start(QStringLiteral("  http://h.example/a(*).html \n"), true);

    QCOMPARE(window.windowTitle(), QStringLiteral("Tarnwick - 网页图片批量下载"));
    QCOMPARE(Text(window, ctl::kStatus),
             QStringLiteral("如有疑问，可通过帮助菜单反馈与咨询 （Tarnwick 开源项目）"));
    QCOMPARE(Text(window, ctl::kPageUrl), QStringLiteral("http://h.example/a(*).html"));
    // The range preview already follows the prefilled address.
    QCOMPARE(Shown(window, ctl::kRangePreview),
             QStringLiteral("http://h.example/a0.html\n......\nhttp://h.example/a0.html"));
    QCOMPARE(Text(window, ctl::kSavePath), f.Folder());
    QCOMPARE(window.focusWidget(), window.Control(ctl::kPageUrl));
    // At start-up the caption has two spaces between its characters. After a run it comes back
    // without them, so the run tests compare with the shorter text.
    QCOMPARE(Text(window, ctl::kDownloadButton), QStringLiteral("下  载"));

    // soft.dat in the working folder, the type list with the custom entry selected.
    QCOMPARE(std::filesystem::file_size(f.Path("soft.dat")), uintmax_t{kSettingsFileSize});
    QComboBox* types = Types(window);
    QVERIFY(types->count() > 1);
    QCOMPARE(types->currentIndex(), 0);
    QCOMPARE(types->currentText(), QStringLiteral("自定义"));
    QCOMPARE(Text(window, ctl::kTypeList), QStringLiteral("\n自定义"));
    // The item data is one less than the row in the two rows tested: -1 for the custom entry in
    // row 0, and 0 for the first real rule set in row 1. Code that maps a row to a rule set has to
    // allow for this shift.
    QCOMPARE(types->itemData(0).toInt(), -1);
    QCOMPARE(types->itemText(1), QStringLiteral("自动识别（网页中的图片）"));
    QCOMPARE(types->itemData(1).toInt(), 0);
    QCOMPARE(types->itemText(2), QStringLiteral("普通图片（src）"));
    QCOMPARE(Keywords(window), kDefaultKeywords);
    QVERIFY(Edit(window, ctl::kFollowNext) != nullptr);  // no "next" links followed at first
    QCOMPARE(Text(window, ctl::kFollowNext), QString());
    QCOMPARE(Shown(window, ctl::kFilterPreview),
             QStringLiteral("将要被下载的网址格式：src=\"http://**********************\""));

    // The splash has been shown and closed, and is gone.
    QTRY_VERIFY(window.findChildren<SplashScreen*>().isEmpty());

    // The notice: once, from a 3-second timer, in the standard box.
    QVERIFY(window.NoticeTimer().isActive());
    // The interval has to be read before the next step, because start(0) overwrites it.
    QCOMPARE(window.NoticeTimer().interval(), 3000);
    QVERIFY(f.desktop.messages.empty());
    // Restarting with 0 makes the timer fire on the next pass of the event loop, which QTRY_VERIFY
    // runs. The timer then has to be inactive again, which shows that the tick stops it.
    window.NoticeTimer().start(0);  // the tick, without waiting 3 s
    QTRY_VERIFY(!window.NoticeTimer().isActive());
    QCOMPARE(f.desktop.messages.size(), size_t{1});
    QCOMPARE(f.desktop.messages[0].kind, MessageKind::kStandard);
    // The shown text must have real line breaks and no literal [n] left in it.
    QVERIFY(f.desktop.messages[0].text.contains(QLatin1Char('\n')));
    QVERIFY(!f.desktop.messages[0].text.contains(QStringLiteral("[n]")));
    window.NoticeTimer().start(0);  // a stray tick shows nothing
    QTRY_VERIFY(!window.NoticeTimer().isActive());
    QCOMPARE(f.desktop.messages.size(), size_t{1});
  }

  void theMenuIsItsTable() {
    WindowFixture f;
    MainWindow& window = f.Start();
    const QList<QAction*> bar = window.Menu().bar->actions();
    QStringList titles;
    for (QAction* action : bar) {
      titles << action->text();
    }
    QCOMPARE(titles, (QStringList{"<登录>", "<设置>", "<导入/导出>", QString(13, QLatin1Char(' ')),
                                  "<帮助>", "<特殊功能定制>"}));
    QVERIFY(!bar[2]->isEnabled());  // the import/export popup
    QVERIFY(!bar[3]->isEnabled());  // the spacer
    // Describes a menu as a list of numbers: the command id from each action's data, and 0 for a
    // separator. One comparison then covers the items, their order and their grouping.
    const auto layout = [](QMenu* menu) {
      QList<int> ids;
      for (QAction* action : menu->actions()) {
        ids << (action->isSeparator() ? 0 : action->data().toInt());
      }
      return ids;
    };
    // Indexes here differ from those in the bar. The spacer takes place 3 in the bar but has no
    // menu, so the help menu is menus[3] although its title is bar[4]; settings and import/export
    // are 1 and 2 in both.
    const std::vector<QMenu*>& menus = window.Menu().menus;
    QCOMPARE(layout(menus[1]), (QList<int>{32778, 32779, 0, 32802, 32813, 32804, 0, 32799, 32800,
                                           32812, 32814, 32815, 32819, 32818, 0, 32816, 32817}));
    // No daemon named: their item is disabled.
    QVERIFY(!window.MenuItem(menu::kRpcHandoff)->isEnabled());
    QCOMPARE(layout(menus[2]), (QList<int>{32811, 0, 32809, 32810}));
    QCOMPARE(layout(menus[3]), (QList<int>{32806, 32773, 32772, 0, 32775}));
    // No addresses configured and no login browser: those items are disabled.
    for (const int id : {menu::kUsage, menu::kEnquiry, menu::kFeedback, menu::kCustomLogin}) {
      QVERIFY2(!window.MenuItem(id)->isEnabled(), qPrintable(QString::number(id)));
    }
    QVERIFY(window.MenuItem(menu::kVersionInfo)->isEnabled());
    // Commands that do nothing, sent anyway.
    for (const int id : {menu::kImportDownloadFile, menu::kExportDownloadFile,
                         menu::kExportThunderList, menu::kFeedback}) {
      // trigger() on a disabled action emits nothing, so the ids go directly to the command
      // handler. It must accept them without showing a message or opening an address.
      window.OnMenuCommand(id);
    }
    QVERIFY(f.desktop.messages.empty());
    QVERIFY(f.desktop.opened.empty());

    bool loggedIn = false;
    // Setting a handler enables the login item at once, with no need to open the menu first. The
    // lambda writes to a local variable, which works because trigger() calls it before returning.
    window.SetLoginHandler([&loggedIn](const QString&) { loggedIn = true; });
    QVERIFY(window.MenuItem(menu::kCustomLogin)->isEnabled());
    window.MenuItem(menu::kCustomLogin)->trigger();
    QVERIFY(loggedIn);
  }

  // Without an address in tarnwick.ini, "使用说明" opens the usage page that comes with the
  // program.
  void usageItemOpensTheShippedPage() {
    WindowFixture f;
    const std::filesystem::path page = f.Path("说明 页") / "usage.html";
    std::filesystem::create_directories(page.parent_path());
    WriteFileBytes(page, "<html></html>");
    // The path is put in place before Start, so that the window has it from the beginning. Its
    // folder name has a blank and Chinese characters, so the test also covers turning such a path
    // into a file URL.
    f.places.shippedUsagePage = FromUtf8(page.string());
    MainWindow& window = f.Start();
    // Stands for the user opening the help menu, without a popup on the screen. Work that the
    // window hangs on aboutToShow is done now, before the item's state is read.
    emit window.Menu().menus[3]->aboutToShow();
    QVERIFY(window.MenuItem(menu::kUsage)->isEnabled());
    window.MenuItem(menu::kUsage)->trigger();
    QCOMPARE(f.desktop.opened.size(), size_t{1});
    QCOMPARE(f.desktop.opened[0], QUrl::fromLocalFile(QString::fromStdString(page.string())));
    QVERIFY(f.desktop.messages.empty());
  }

  void helpItemsOpenTheConfiguredAddresses() {
    WindowFixture f;
    AppConfig config;
    config.usageUrl = "https://tarnwick.example/使用说明.html";
    config.enquiryUrl = "mailto:ask@tarnwick.example";
    // Neither a web nor a mail address. Its menu item can still be triggered; the refusal comes
    // when the address is to be opened, as a message that quotes it, and the count of opened
    // addresses stays at 2.
    config.feedbackUrl = "javascript:alert(1)";
    QVERIFY(SaveAppConfig(config, FromUtf8(f.dir.Slashed())));
    MainWindow& window = f.Start();
    emit window.Menu().menus[3]->aboutToShow();
    QVERIFY(window.MenuItem(menu::kUsage)->isEnabled());
    window.MenuItem(menu::kUsage)->trigger();
    window.MenuItem(menu::kEnquiry)->trigger();
    QCOMPARE(f.desktop.opened.size(), size_t{2});
    QCOMPARE(f.desktop.opened[0].toString(),
             QStringLiteral("https://tarnwick.example/使用说明.html"));
    QCOMPARE(f.desktop.opened[1].scheme(), QStringLiteral("mailto"));
    // An address that is no web page is not handed to the desktop.
    window.MenuItem(menu::kFeedback)->trigger();
    QCOMPARE(f.desktop.opened.size(), size_t{2});
    QCOMPARE(f.desktop.Texts().last(), QStringLiteral("无法打开网址：javascript:alert(1)"));

    window.MenuItem(menu::kCustomFeatures)->trigger();
    QCOMPARE(f.desktop.Texts().last(), ToQString(kDefaultCustomFeaturesText));
    Link(window, ctl::kRangeHelp)->click();
    QCOMPARE(f.desktop.Texts().last(), kRangeExplanation);
    QVERIFY(kRangeExplanation.contains(QStringLiteral("从01.zip－10.zip，通配符长度是2；")));
    QVERIFY(kRangeExplanation.contains(QStringLiteral("从001.zip－010.zip，通配符长度是3。")));

    // About, from the Help menu and from every system-menu ID 16..31.
    int abouts = 0;
    // Arms one reply for one dialog, so it is called again before each command. It has to come
    // before the command: the dialog is modal, and the command returns only after this reply has
    // closed it.
    const auto closeAbout = [&abouts] {
      OnNextDialog([&abouts](QDialog* dialog) {
        const auto* about = qobject_cast<AboutDialog*>(dialog);
        QVERIFY(about != nullptr);
        QCOMPARE(WidgetText(about->Control(about::kVersion)),
                 QStringLiteral("版本号：13.09.24.01"));
        ++abouts;
        dialog->accept();
      });
    };
    closeAbout();
    window.MenuItem(menu::kVersionInfo)->trigger();
    for (const int id : {16, 23, 31}) {
      closeAbout();
      window.OnSystemCommand(id);
    }
    // One past the accepted range of 16 to 31. No reply is armed, and the count must stay at 4:
    // one About from the menu and three from ids 16, 23 and 31.
    window.OnSystemCommand(32);
    QCOMPARE(abouts, 4);
  }

  void previewsFollowEveryEdit() {
    WindowFixture f;
    MainWindow& window = f.Start();
    QCOMPARE(Shown(window, ctl::kRangePreview), QString());  // no change yet
    // Real key events are used here and setText further down, so the previews are shown to follow
    // both typing and changes made by code. A single letter is not yet an address, and the preview
    // answers with the expected format.
    QTest::keyClicks(Edit(window, ctl::kPageUrl), QStringLiteral("h"));
    QCOMPARE(Shown(window, ctl::kRangePreview),
             QStringLiteral("网址不对，应该以下格式：\nhttp://***********"));
    Edit(window, ctl::kPageUrl)->clear();
    QTest::keyClicks(Edit(window, ctl::kPageUrl), QStringLiteral("http://h/(*).html"));
    // With a range from 1 to 12 and a width of 3, the wildcard becomes 001 in the first address
    // and 012 in the last. The addresses between them appear only as a line of dots.
    Edit(window, ctl::kRangeFrom)->setText(QStringLiteral("1"));
    Edit(window, ctl::kRangeTo)->setText(QStringLiteral("12"));
    Edit(window, ctl::kWildcardWidth)->setText(QStringLiteral("3"));
    QCOMPARE(Shown(window, ctl::kRangePreview),
             QStringLiteral("http://h/001.html\n......\nhttp://h/012.html"));
    QCOMPARE(Text(window, ctl::kRangePreview),
             QStringLiteral("http://h/001.html\r\n......\r\nhttp://h/012.html"));
    // One block for each of the three lines: the \r\n of the raw text must not turn into extra
    // empty lines in the widget.
    QCOMPARE(
        qobject_cast<QPlainTextEdit*>(window.Control(ctl::kRangePreview))->document()->blockCount(),
        3);

    QTest::keyClicks(Edit(window, ctl::kInclude), QStringLiteral(".jpg"));
    Edit(window, ctl::kExclude)->setText(QStringLiteral("logo"));
    QCOMPARE(Shown(window, ctl::kFilterPreview),
             QStringLiteral("将要被下载的网址格式：src=\"http://***********.jpg***********\"\n"
                            "将要被过滤的网址格式：src=\"http://***********logo***********\""));
    // Choosing a rule set shows it, and the preview follows.
    Types(window)->setCurrentIndex(6);  // 大图链接（jpg）
    // The sixth rule set looks for links and not for image sources, so its start keyword is href="
    // and the filter preview has to begin with it.
    QCOMPARE(Text(window, ctl::kStart), QStringLiteral("href=\""));
    QVERIFY(Shown(window, ctl::kFilterPreview)
                .startsWith(QStringLiteral("将要被下载的网址格式：href=")));
    // The automatic rule set has no keywords to type: its two boxes say so, closed, and the
    // preview shows the filters alone; another rule set opens them again.
    Types(window)->setCurrentIndex(1);
    QCOMPARE(Text(window, ctl::kStart), QStringLiteral("（自动识别）"));
    QCOMPARE(Text(window, ctl::kEnd), QStringLiteral("（自动识别）"));
    QVERIFY(!Edit(window, ctl::kStart)->isEnabled());
    QVERIFY(!Edit(window, ctl::kEnd)->isEnabled());
    QVERIFY(Edit(window, ctl::kInclude)->isEnabled());
    Edit(window, ctl::kInclude)->setText(QStringLiteral(".jpg"));
    QCOMPARE(Shown(window, ctl::kFilterPreview),
             QStringLiteral("将要被下载的网址格式：http://***********.jpg***********"));
    Types(window)->setCurrentIndex(6);
    QVERIFY(Edit(window, ctl::kStart)->isEnabled());
    QVERIFY(Edit(window, ctl::kEnd)->isEnabled());
    // Changing the rule set three times replaced keywords only. The page address typed earlier
    // must still be there.
    QCOMPARE(Text(window, ctl::kPageUrl), QStringLiteral("http://h/(*).html"));
  }

  void rulesAreAddedModifiedDeletedAndReset() {
    WindowFixture f;
    MainWindow& window = f.Start();
    // Counts all rows, the custom entry included, so later checks need no fixed number. A new set
    // goes to the end: its row equals this value, and the count becomes one more. With 10 rows,
    // for example, the new row is 10 and the count 11.
    const int shipped = Types(window)->count();

    // Add: an empty name is refused (with Enter, as with the button), then a named one.
    Edit(window, ctl::kInclude)->setText(QStringLiteral("/it's/"));
    // The name is trimmed before it is checked, so three blanks count as empty and the dialog
    // stays open. The list of messages must then hold exactly one text, which proves that Enter
    // was handled once. The second name is stored without its outer blanks.
    OnNextDialog([&f](QDialog* dialog) {
      QVERIFY(qobject_cast<AddRuleSetDialog*>(dialog) != nullptr);
      QCOMPARE(dialog->windowTitle(), QStringLiteral("在此输入你要保存为的类型名"));
      Fill(dialog, add_rule_set::kName, QStringLiteral("   "));
      QTest::keyClick(dialog->findChild<QLineEdit*>(), Qt::Key_Return);
      QVERIFY(dialog->isVisible());
      QCOMPARE(f.desktop.Texts(), QStringList{"名称不能为空"});
      Fill(dialog, add_rule_set::kName, QStringLiteral("  我的类型 "));
      Click(dialog, add_rule_set::kOk);
    });
    Link(window, ctl::kAddRule)->click();
    QCOMPARE(Types(window)->count(), shipped + 1);
    QCOMPARE(Types(window)->currentIndex(), shipped);
    QCOMPARE(Types(window)->currentText(), QStringLiteral("我的类型"));
    QCOMPARE(Text(window, ctl::kInclude), QStringLiteral("/it's/"));
    // Confirmations use the program's own box, whereas the start-up notice uses the standard one.
    // The kind is checked apart from the text because the two can change independently.
    QCOMPARE(f.desktop.messages.back().kind, MessageKind::kOwn);
    QCOMPARE(f.desktop.messages.back().text, QStringLiteral("增加成功"));

    // Cancelled: nothing added.
    OnNextDialog([](QDialog* dialog) { dialog->reject(); });
    Link(window, ctl::kAddRule)->click();
    QCOMPARE(Types(window)->count(), shipped + 1);

    // Modify the new set; the custom entry refuses at once.
    Edit(window, ctl::kExclude)->setText(QStringLiteral("thumb"));
    Link(window, ctl::kModifyRule)->click();
    QCOMPARE(f.desktop.Texts().last(), QStringLiteral("修改成功"));
    Types(window)->setCurrentIndex(0);
    QCOMPARE(Text(window, ctl::kExclude), QStringLiteral("thumb"));  // the custom entry keeps them
    Link(window, ctl::kModifyRule)->click();
    QCOMPARE(f.desktop.Texts().last(), QStringLiteral("该项不能修改"));
    // Neither the accepted change nor the refused one may ask anything. Deleting differs: there
    // the question comes first, even for the custom entry.
    QVERIFY(f.desktop.questions.isEmpty());

    // Reset keeps the selection.
    Types(window)->setCurrentIndex(shipped);
    QCOMPARE(Text(window, ctl::kExclude), QStringLiteral("thumb"));
    Link(window, ctl::kResetRule)->click();
    QCOMPARE(Keywords(window), kDefaultKeywords);
    QCOMPARE(Types(window)->currentIndex(), shipped);

    // Delete: No keeps it; Yes deletes it and selects the entry above.
    f.desktop.answers = {false, true};
    // The prepared answers are used in order. The first click gets No and leaves the count alone;
    // the second gets Yes and removes the row, after which the selection moves up by one.
    Link(window, ctl::kDeleteRule)->click();
    QCOMPARE(Types(window)->count(), shipped + 1);
    Link(window, ctl::kDeleteRule)->click();
    QCOMPARE(f.desktop.questions,
             QStringList(2, QStringLiteral("提示|不可恢复操作，确定要删除吗？")));
    QCOMPARE(Types(window)->count(), shipped);
    QCOMPARE(Types(window)->currentIndex(), shipped - 1);
    QCOMPARE(f.desktop.Texts().last(), QStringLiteral("删除成功"));
    // The custom entry: the question first, then the refusal.
    Types(window)->setCurrentIndex(0);
    f.desktop.answers = {true};
    Link(window, ctl::kDeleteRule)->click();
    // Two questions came from the deletions above and one from the custom entry, which is refused
    // only after the user has said Yes.
    QCOMPARE(f.desktop.questions.size(), 3);
    QCOMPARE(f.desktop.Texts().last(), QStringLiteral("该项不能删除"));
  }

  void downloadDialogValidatesAndSaves() {
    WindowFixture f;
    MainWindow& window = f.Start();
    const std::string before = ReadFileBytes(f.Path("soft.dat"));
    bool stayedOpen = false;
    OnNextDialog([&](QDialog* dialog) {
      QVERIFY(qobject_cast<DownloadSettingsDialog*>(dialog) != nullptr);
      const auto& controls = qobject_cast<TemplateDialog*>(dialog)->Controls();
      QCOMPARE(WidgetText(controls[download_settings::kThreadCount]), QStringLiteral("5"));
      QCOMPARE(WidgetText(controls[download_settings::kTimeoutSec]), QStringLiteral("30"));
      // Each pair breaks one limit: 0 and 16 threads lie outside the allowed range, 9 seconds is
      // below the shortest timeout, and -1 becomes 65535 in an unsigned 16-bit field. Each must
      // give one message, which makes the four counted after the dialog closes.
      for (const auto& [threads, timeout] : {std::pair{"0", "30"}, std::pair{"16", "30"},
                                             std::pair{"5", "9"}, std::pair{"-1", "30"}}) {
        Fill(dialog, download_settings::kThreadCount, QString::fromLatin1(threads));
        Fill(dialog, download_settings::kTimeoutSec, QString::fromLatin1(timeout));
        Click(dialog, download_settings::kOk);
        QVERIFY(dialog->isVisible());
      }
      // A failed QVERIFY inside the lambda leaves only the lambda. This flag is reached when every
      // refused pair has passed, and the test checks it outside, after the dialog has closed.
      stayedOpen = true;
      QCOMPARE(window.Core().Settings().threadCount, 65535);  // -1, stored at once
      Fill(dialog, download_settings::kThreadCount, QStringLiteral("1"));
      Fill(dialog, download_settings::kTimeoutSec, QStringLiteral("10"));
      Fill(dialog, download_settings::kMaxSizeK, QStringLiteral("900"));
      Click(dialog, download_settings::kOk);
    });
    window.MenuItem(menu::kDownloadParams)->trigger();
    QVERIFY(stayedOpen);
    QCOMPARE(f.desktop.Texts(), QStringList(4, QStringLiteral("参数错误")));
    // Read back from the file and not from the window, because the running settings take over
    // values even when the dialog refuses them.
    const AppSettings saved = SettingsFromBytes(ReadFileBytes(f.Path("soft.dat")));
    QCOMPARE(saved.threadCount, uint16_t{1});
    QCOMPARE(saved.timeoutSec, uint16_t{10});
    QCOMPARE(saved.maxSizeK, uint16_t{900});
    QVERIFY(ReadFileBytes(f.Path("soft.dat")) != before);

    // Refused and then closed with Escape: the file stays as it was.
    const std::string accepted = ReadFileBytes(f.Path("soft.dat"));
    OnNextDialog([](QDialog* dialog) {
      Fill(dialog, download_settings::kThreadCount, QStringLiteral("0"));
      Click(dialog, download_settings::kOk);
      QTest::keyClick(dialog, Qt::Key_Escape);
    });
    window.MenuItem(menu::kDownloadParams)->trigger();
    QCOMPARE(ReadFileBytes(f.Path("soft.dat")), accepted);
    // The refused 0 stays in the running settings, while the file still has the accepted 1. Only
    // an accepted OK writes the file.
    QCOMPARE(window.Core().Settings().threadCount, uint16_t{0});
  }

  void fileNameDialogSavesAndTheNextRunUsesIt() {
    PictureSite site;
    site.Add("/a.html", "<title>名字</title><img src=\"/p/one.jpg\"><img src=\"/p/two.jpg\">", 200,
             "text/html; charset=utf-8");
    site.Add("/p/one.jpg", kJpeg);
    site.Add("/p/two.jpg", kJpeg);
    WindowFixture f;
    MainWindow& window = f.Start(QString::fromStdString(site.Url("/a.html")));
    OnNextDialog([&f](QDialog* dialog) {
      QVERIFY(qobject_cast<FileNameSettingsDialog*>(dialog) != nullptr);
      const auto& controls = qobject_cast<TemplateDialog*>(dialog)->Controls();
      QVERIFY(
          qobject_cast<QRadioButton*>(controls[file_name_settings::kNameBySequence])->isChecked());
      QVERIFY(!controls[file_name_settings::kNameBySequenceAlt]->isEnabled());
      QVERIFY(qobject_cast<QRadioButton*>(controls[file_name_settings::kAlbumByName])->isChecked());
      Click(dialog, file_name_settings::kHelpLink);
      QCOMPARE(f.desktop.Texts().last(), kAffixExplanation);
      Fill(dialog, file_name_settings::kNamePrefix,
           QStringLiteral("?1_") + QString(250, QLatin1Char('x')));
      // Overwrites the 253-character prefix set just before. In this short one, ?1 stands for the
      // page title: with the title 名字, one.jpg is saved as 名字_one.jpg.
      Fill(dialog, file_name_settings::kNamePrefix, QStringLiteral("?1_"));
      Fill(dialog, file_name_settings::kAlbumSuffix, QStringLiteral("_相册"));
      qobject_cast<QRadioButton*>(controls[file_name_settings::kNameByAddress])->setChecked(true);
      Click(dialog, file_name_settings::kOk);
    });
    window.MenuItem(menu::kFileNameSettings)->trigger();
    const AppSettings saved = SettingsFromBytes(ReadFileBytes(f.Path("soft.dat")));
    QCOMPARE(ToQString(FieldText(saved.namePrefix)), QStringLiteral("?1_"));
    // Mode 2 is the choice of naming by address, which is why the files keep the names one.jpg and
    // two.jpg after the prefix instead of getting numbers.
    QCOMPARE(saved.nameMode, uint8_t{2});

    window.Control(ctl::kDownloadButton)->setFocus();
    qobject_cast<QPushButton*>(window.Control(ctl::kDownloadButton))->click();
    // The spy is made after the click, so this relies on the end of the run being reported through
    // the event loop, which first runs in wait(). A signal sent inside click() would be missed.
    QSignalSpy finished(&window, &MainWindow::jobFinished);
    QVERIFY(finished.wait(30000));
    const std::filesystem::path album = f.Path("名字_相册");
    QCOMPARE(ReadFileBytes(album / "名字_one.jpg"), kJpeg);
    QCOMPARE(ReadFileBytes(album / "名字_two.jpg"), kJpeg);

    // A long prefix keeps its first 198 characters.
    OnNextDialog([](QDialog* dialog) {
      // 250 copies of a character that takes one UTF-16 unit, so the 198 that remain can be
      // counted directly in the u16string read from the file.
      Fill(dialog, file_name_settings::kNamePrefix, QString(250, QChar(0x56FE)));
      Click(dialog, file_name_settings::kOk);
    });
    window.MenuItem(menu::kFileNameSettings)->trigger();
    QCOMPARE(FieldText(SettingsFromBytes(ReadFileBytes(f.Path("soft.dat"))).namePrefix),
             std::u16string(198, u'图'));
  }

  void everyToggleHasItsCheckMarkAndIsSaved() {
    WindowFixture f;
    MainWindow& window = f.Start();
    QMenu* settings = window.Menu().menus[1];
    const int toggles[] = {menu::kThunderOnly,   menu::kAria2Only,    menu::kSourceNameFile,
                           menu::kFixOrder,      menu::kFixFormat,    menu::kOpenFolder,
                           menu::kSendReferer,   menu::kSkipExisting, menu::kKeepNonPictures,
                           menu::kSkipDownloaded};
    // Check marks are brought up to date when the menu is about to open, so that signal is sent
    // before reading them. The ids come back in menu order, whatever the order in which they were
    // switched.
    const auto checked = [settings] {
      emit settings->aboutToShow();
      QList<int> on;
      for (QAction* action : settings->actions()) {
        if (action->isChecked()) {
          on << action->data().toInt();
        }
      }
      return on;
    };
    QCOMPARE(checked(), QList<int>{});
    for (const int id : toggles) {
      window.MenuItem(id)->trigger();
    }
    QCOMPARE(checked(),
             (QList<int>{32802, 32813, 32804, 32799, 32800, 32812, 32814, 32815, 32819, 32818}));
    // Five of the ten toggles are bits of the options word in soft.dat, and 0x1F is those five low
    // bits all set. The other five are kept in the application configuration, which is loaded and
    // checked next.
    QCOMPARE(SettingsFromBytes(ReadFileBytes(f.Path("soft.dat"))).options, uint16_t{0x1F});
    const AppConfig config = LoadAppConfig(FromUtf8(f.dir.Slashed()));
    QVERIFY(config.aria2Only && config.sendReferer && config.skipExisting &&
            config.keepNonPictures && config.archive);
    // Twice "修正图片格式": as before, written again.
    window.MenuItem(menu::kFixFormat)->trigger();
    window.MenuItem(menu::kFixFormat)->trigger();
    QCOMPARE(checked(),
             (QList<int>{32802, 32813, 32804, 32799, 32800, 32812, 32814, 32815, 32819, 32818}));
    // 0B: format, order and Thunder only.
    for (const int id :
         {menu::kAria2Only, menu::kSourceNameFile, menu::kOpenFolder, menu::kSendReferer,
          menu::kSkipExisting, menu::kKeepNonPictures, menu::kSkipDownloaded}) {
      window.MenuItem(id)->trigger();
    }
    // From 0x1F, switching off the source name file and the open folder option clears 0x10 and
    // 0x04, which leaves 0x0B: three bits for the three items still checked. The other five
    // switched off here are not part of this word.
    QCOMPARE(window.Core().Settings().options, uint16_t{0x0B});
    QCOMPARE(checked(), (QList<int>{32802, 32799, 32800}));
  }

  void dropsAndSaveFolderButtonsSetTheSavePath() {
    WindowFixture f;
    MainWindow& window = f.Start();
    // Of several dropped files the first one decides: /pics/a.jpg gives /pics/ and /other/b.jpg is
    // ignored. The test creates none of these paths. A name without an extension, as in the next
    // drop, is taken as a folder and gets a closing slash.
    Drop(&window, {QUrl::fromLocalFile(QStringLiteral("/pics/a.jpg")),
                   QUrl::fromLocalFile(QStringLiteral("/other/b.jpg"))});
    QCOMPARE(Text(window, ctl::kSavePath), QStringLiteral("/pics/"));
    Drop(&window, {QUrl::fromLocalFile(QStringLiteral("/pics/相册"))});
    QCOMPARE(Text(window, ctl::kSavePath), QStringLiteral("/pics/相册/"));

    const QString pictures = f.Folder() + QStringLiteral("/图片");
    QVERIFY(QDir().mkpath(pictures));
    // One folder is prepared for two clicks on the browse button. The second click finds none
    // left, which counts as cancelling, and the path must stay unchanged.
    f.desktop.folders = {pictures};
    qobject_cast<QPushButton*>(window.Control(ctl::kBrowseSavePath))->click();
    QCOMPARE(f.desktop.pickerTitles, QStringList{"请选择文件保存目录："});
    QCOMPARE(Text(window, ctl::kSavePath), pictures + QLatin1Char('/'));
    qobject_cast<QPushButton*>(window.Control(ctl::kBrowseSavePath))->click();  // cancelled
    QCOMPARE(Text(window, ctl::kSavePath), pictures + QLatin1Char('/'));

    qobject_cast<QPushButton*>(window.Control(ctl::kOpenSavePath))->click();
    QCOMPARE(f.desktop.opened.size(), size_t{1});
    QCOMPARE(f.desktop.opened[0], QUrl::fromLocalFile(pictures + QLatin1Char('/')));
    // With an empty path the open button does nothing, so the count stays at the one folder opened
    // before.
    Edit(window, ctl::kSavePath)->clear();
    qobject_cast<QPushButton*>(window.Control(ctl::kOpenSavePath))->click();
    QCOMPARE(f.desktop.opened.size(), size_t{1});
  }

  void aWholeRunFromTheDownloadButtonAndAStop() {
    PictureSite site;
    site.Add("/g/01.html",
             "<title>整个相册</title><img src=\"a.jpg\"><img src=\"b.jpg\"><img src=\"c.jpg\">",
             200, "text/html; charset=utf-8");
    site.Add("/g/a.jpg", kJpeg + "a");
    site.Add("/g/b.jpg", kJpeg + "b");
    // This picture is held back until ReleaseAll, so the run stops in a known state, with two of
    // three pictures saved. Without the gate it could finish before the caption and the progress
    // text were looked at.
    site.AddGated("/g/c.jpg", kJpeg + "c");
    WindowFixture f;
    MainWindow& window = f.Start(QString::fromStdString(site.Url("/g/(*).html")));
    // A range from 1 to 1 with width 2 turns (*) into 01, so the run reads the single page
    // /g/01.html.
    Edit(window, ctl::kRangeFrom)->setText(QStringLiteral("1"));
    Edit(window, ctl::kRangeTo)->setText(QStringLiteral("1"));
    Edit(window, ctl::kWildcardWidth)->setText(QStringLiteral("2"));
    auto* button = qobject_cast<QPushButton*>(window.Control(ctl::kDownloadButton));
    QSignalSpy finished(&window, &MainWindow::jobFinished);

    // Enter in the address box presses the default button.
    QTest::keyClick(Edit(window, ctl::kPageUrl), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(Waiting(site, 1), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("终止下载"), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(Text(window, ctl::kStatus), QStringLiteral("已下载2/3......"), 20000);
    // The controls stay usable during a run.
    QVERIFY(window.Control(ctl::kAddRule)->isEnabled() && button->isEnabled());
    site.ReleaseAll();
    QVERIFY(finished.wait(30000));
    QCOMPARE(button->text(), QStringLiteral("下载"));
    QVERIFY2(
        QRegularExpression(
            QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:下载结束，下载图片3张，用时 \d+s$)"))
            .match(Text(window, ctl::kStatus))
            .hasMatch(),
        qPrintable(Text(window, ctl::kStatus)));
    const std::filesystem::path album = f.Path("整个相册");
    // Numbers follow the order of the pictures in the page, not the order of completion. The third
    // picture is released last here, but its name would be 3.jpg in any case.
    QCOMPARE(ReadFileBytes(album / "1.jpg"), kJpeg + "a");
    QCOMPARE(ReadFileBytes(album / "3.jpg"), kJpeg + "c");
    QVERIFY(f.desktop.messages.empty());

    // A second run, stopped with the same button while its pictures wait.
    PictureSite slow;
    slow.Add("/h.html", "<title>停下</title><img src=\"/1.jpg\"><img src=\"/2.jpg\">", 200,
             "text/html; charset=utf-8");
    // Both pictures are gated, so none can be complete when the run is stopped, and the final
    // status must report 0 saved.
    slow.AddGated("/1.jpg", kJpeg);
    slow.AddGated("/2.jpg", kJpeg);
    Edit(window, ctl::kPageUrl)->setText(QString::fromStdString(slow.Url("/h.html")));
    button->click();
    QTRY_VERIFY_WITH_TIMEOUT(Waiting(slow, 2), 20000);
    // The caption comes from the job thread by a queued call, which the pictures may overtake.
    QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("终止下载"), 20000);
    button->click();
    // wait() needs a new signal and does not accept the one from the first run, so the same spy
    // serves both.
    QVERIFY(finished.wait(30000));
    QCOMPARE(button->text(), QStringLiteral("下载"));
    QVERIFY2(Text(window, ctl::kStatus).contains(QStringLiteral(":下载已终止，保存图片0张，用时 ")),
             qPrintable(Text(window, ctl::kStatus)));
    QVERIFY(std::filesystem::is_directory(f.Path("停下")));
    QVERIFY(std::filesystem::is_empty(f.Path("停下")));  // nothing half-saved
  }

  // The status line of a run with failures opens their list: the page that could not be read,
  // and the picture that was not saved, each with its reason; the next run starts without.
  void failuresOfARunAreListedFromTheStatusLine() {
    PictureSite site;
    site.Add("/f/01.html", "<title>失败</title><img src=\"ok.jpg\"><img src=\"gone.jpg\">", 200,
             "text/html; charset=utf-8");
    site.Add("/f/02.html", "missing", 404, "text/html");
    site.Add("/f/ok.jpg", kJpeg);
    site.Add("/f/gone.jpg", "missing", 404, "text/html");
    WindowFixture f;
    MainWindow& window = f.Start(QString::fromStdString(site.Url("/f/(*).html")));
    Edit(window, ctl::kRangeFrom)->setText(QStringLiteral("1"));
    Edit(window, ctl::kRangeTo)->setText(QStringLiteral("2"));
    Edit(window, ctl::kWildcardWidth)->setText(QStringLiteral("2"));
    auto* button = qobject_cast<QPushButton*>(window.Control(ctl::kDownloadButton));
    QSignalSpy finished(&window, &MainWindow::jobFinished);
    button->click();
    QVERIFY(finished.wait(30000));
    // The two counts cover pictures only: page 01 names two, and one of them fails. The unreadable
    // page 02 is not included here, yet it does appear in the failure list, which therefore has
    // two entries.
    QVERIFY2(Text(window, ctl::kStatus).contains(QStringLiteral("下载图片2张，失败1张，用时")),
             qPrintable(Text(window, ctl::kStatus)));
    const std::vector<FailedPicture>& failed = window.RunFailures();
    QCOMPARE(failed.size(), size_t{2});
    QCOMPARE(failed[0].address, QString::fromStdString(site.Url("/f/02.html")));
    QVERIFY2(failed[0].reason.contains(QStringLiteral("404")), qPrintable(failed[0].reason));
    QCOMPARE(failed[1].address, QString::fromStdString(site.Url("/f/gone.jpg")));
    QVERIFY(failed[1].file.endsWith(QStringLiteral("失败/2.jpg")));
    QVERIFY2(failed[1].reason.contains(QStringLiteral("404")), qPrintable(failed[1].reason));
    FailedPicturesDialog list(failed, &window);
    QCOMPARE(list.Table()->rowCount(), 2);

    site.Add("/f/fine.html", "<title>成功</title><img src=\"ok.jpg\">", 200,
             "text/html; charset=utf-8");
    Edit(window, ctl::kPageUrl)->setText(QString::fromStdString(site.Url("/f/fine.html")));
    button->click();
    // Checked before the event loop runs again, so the old list must already be emptied by the
    // click itself, not by a later report from the job.
    QVERIFY(window.RunFailures().empty());
    QVERIFY(finished.wait(30000));
    QVERIFY(window.RunFailures().empty());
  }

  void closingMidRunStopsTheRunAndThenCloses() {
    PictureSite site;
    site.Add("/s/01.html", "<title>关闭</title><img src=\"big.jpg\"><img src=\"small.jpg\">", 200,
             "text/html; charset=utf-8");
    site.AddStall("/s/big.jpg", kJpeg + std::string(400000, 'x'));
    site.AddGated("/s/small.jpg", kJpeg);
    WindowFixture f;
    // Taken after the site exists and before the window does. Threads that the site already has
    // belong to the base number, and what comes on top later is due to the window and its run.
    const int threadsBefore = ThreadCount();
    MainWindow& window = f.Start(QString::fromStdString(site.Url("/s/01.html")));
    QSignalSpy finished(&window, &MainWindow::jobFinished);
    qobject_cast<QPushButton*>(window.Control(ctl::kDownloadButton))->click();
    // Both requests must be open before closing. One picture stalls and the other is gated, so the
    // run cannot end by itself and has to be stopped by the close.
    QTRY_VERIFY_WITH_TIMEOUT(Waiting(site, 2), 20000);

    // close() returns while the window is still visible. It only asks the job to stop and notes
    // the wish to close; the window goes away once the job has reported its end.
    window.close();
    QVERIFY(window.Closing());
    QVERIFY(window.isVisible());  // waits for the job, handling events meanwhile
    QCOMPARE(Text(window, ctl::kStatus), kClosingStatus);
    QVERIFY(finished.wait(30000));
    QTRY_VERIFY(!window.isVisible());
    QVERIFY(!window.Core().JobActive());
    QCOMPARE(window.result(), int(QDialog::Rejected));
    // Released only after the window has closed, which proves that the run ended by being stopped
    // and not because the server finally answered.
    site.ReleaseAll();
    // No thread of the run is left, and no partial file.
    // (Threads of others, such as a sanitizer's, may also have ended meanwhile.)
    QTRY_VERIFY_WITH_TIMEOUT(ThreadCount() <= threadsBefore, 10000);
    // Any entry fails the test, with its path as the message. The album folder itself must exist,
    // since the iterator throws when it does not.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(f.Path("关闭"))) {
      QVERIFY2(false, entry.path().c_str());
    }
    QVERIFY(f.desktop.messages.empty());
  }

  void theStatusLineOpensTheFailedPictures() {
    WindowFixture f;
    MainWindow& window = f.Start();
    auto* status = qobject_cast<StatusLine*>(window.Control(ctl::kStatus));
    QVERIFY(!status->Clickable());
    // Puts two failures into the window directly, so the status line can be tested without a site
    // or a run. Each entry is address, file and reason.
    window.ShowRunFailures(
        {{QStringLiteral("http://h/1.jpg"), QStringLiteral("1.jpg"), QStringLiteral("HTTP 404")},
         {QStringLiteral("http://h/2.jpg"), QStringLiteral("2.jpg"), QStringLiteral("超时")}});
    QVERIFY(status->Clickable());
    int rows = 0;
    OnNextDialog([&rows](QDialog* dialog) {
      auto* list = qobject_cast<FailedPicturesDialog*>(dialog);
      QVERIFY(list != nullptr);
      rows = list->Table()->rowCount();
      // Row 1 and column 2, both counted from zero: the reason of the second failure.
      QCOMPARE(list->Table()->item(1, 2)->text(), QStringLiteral("超时"));
      dialog->reject();
    });
    QTest::mouseClick(status, Qt::LeftButton);
    QCOMPARE(rows, 2);
    // A new run starts with no failures.
    Edit(window, ctl::kSavePath)->clear();
    // With the save path empty, the run ends with a message instead of downloading. The failures
    // must be dropped before that, because the status line is tested right after the click.
    qobject_cast<QPushButton*>(window.Control(ctl::kDownloadButton))->click();
    QVERIFY(!status->Clickable());
    QSignalSpy finished(&window, &MainWindow::jobFinished);
    QVERIFY(finished.wait(30000));
    QCOMPARE(f.desktop.messages.back().kind, MessageKind::kOwn);  // "请先设置保存路径"
  }
};

// Locals are destroyed in reverse order, so the network session also outlives the application
// object and the tests.
int main(int argc, char** argv) {
  // The first session of the process, before Qt starts its threads (net/network.h); each window
  // of the tests has a session of its own.
  NetworkSession network;
  QApplication app(argc, argv);
  WindowTest test;
  // The arguments go on to QTest, so single cases can be chosen on the command line. The result is
  // the number of failed cases, which makes the exit code 0 only when all passed.
  return QTest::qExec(&test, argc, argv);
}

#include "window_test.moc"
