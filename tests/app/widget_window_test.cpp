/*
 * Tests WidgetWindow, which reads and writes Qt controls by their ids once Bind has tied an id to
 * a widget. The tests write through it and look at the widget, or change the widget and read
 * through it. Two of them call it from a worker thread while the GUI thread runs its event loop;
 * results that the worker leaves in plain variables are read after join. Messages and questions go
 * to a RecordingDesktop, which gives prepared answers and keeps what was shown.
 */
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest/QtTest>
#include <atomic>
#include <thread>

#include "app/widget_window.h"
#include "tests/app/recording_desktop.h"
#include "window/control_ids.h"

using namespace tarnwick;
using tarnwick::test::RecordingDesktop;

class WidgetWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void readsAndWritesEveryKindOfControl() {
    QWidget window;
    auto* edit = new QLineEdit(&window);
    auto* label = new QLabel(&window);
    auto* button = new QPushButton(QStringLiteral("下载"), &window);
    auto* preview = new QPlainTextEdit(&window);
    WidgetWindow ops(&window);
    ops.Bind(ctl::kPageUrl, edit);
    ops.Bind(ctl::kStatus, label);
    ops.Bind(ctl::kDownloadButton, button);
    ops.Bind(ctl::kRangePreview, preview);

    ops.SetText(ctl::kPageUrl, u"http://h/(*).html");
    QCOMPARE(edit->text(), QStringLiteral("http://h/(*).html"));
    edit->setText(QStringLiteral(" 42"));
    // The leading space is skipped, so " 42" reads as 42.
    QCOMPARE(ops.GetNumber(ctl::kPageUrl), 42u);
    ops.SetText(ctl::kStatus, u"已获取到3张图片信息");
    QCOMPARE(label->text(), QStringLiteral("已获取到3张图片信息"));
    QVERIFY(ops.GetText(ctl::kDownloadButton) == u"下载");
    QVERIFY(ops.GetText(9999).empty());  // an unbound control reads as empty
    // "\r\n" is one line break in a multi-line edit, and reads back as it was set.
    ops.SetText(ctl::kRangePreview, u"http://h/01.html\r\n......\r\nhttp://h/10.html");
    // Counting "\r" and "\n" as separate breaks would give 5 blocks instead of 3.
    QCOMPARE(preview->document()->blockCount(), 3);
    QCOMPARE(preview->toPlainText(), QStringLiteral("http://h/01.html\n......\nhttp://h/10.html"));
    QVERIFY(ops.GetText(ctl::kRangePreview) == u"http://h/01.html\r\n......\r\nhttp://h/10.html");
  }

  // A job thread reads and writes controls while the GUI thread runs its event loop.
  void workerThreadGoesThroughTheGuiThread() {
    QWidget window;
    auto* edit = new QLineEdit(QStringLiteral("src=\""), &window);
    auto* label = new QLabel(&window);
    WidgetWindow ops(&window);
    ops.Bind(ctl::kStart, edit);
    ops.Bind(ctl::kStatus, label);

    std::atomic<bool> done{false};
    std::u16string seen;
    std::thread worker([&] {
      seen = ops.GetText(ctl::kStart);
      for (int i = 1; i <= 100; ++i) {
        ops.SetText(ctl::kStatus, u"已下载" + FromQString(QString::number(i)) + u"/100......");
      }
      done = true;
    });
    // Runs the event loop while it waits. Joining first would block the GUI thread, which the
    // worker's calls need, and neither would go on.
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 10000);
    worker.join();
    QVERIFY(seen == u"src=\"");
    // done may be set before the last text has reached the label, so this waits too.
    QTRY_COMPARE(label->text(), QStringLiteral("已下载100/100......"));
  }

  // Messages and questions from another thread are shown on the GUI thread, each in its box;
  // once suppressed, nothing is shown and every question is answered No.
  void messagesAndQuestionsFromAJobThread() {
    RecordingDesktop desktop;
    // Two answers are prepared though one question gets through: the second Yes, left unused,
    // shows that the No after SuppressMessages does not come from the desktop.
    desktop.answers = {true, true};
    QWidget window;
    WidgetWindow ops(&window);
    std::atomic<bool> done{false};
    bool first = false;
    bool afterQuiet = true;
    std::thread worker([&] {
      ops.ShowMessage(u"打开数据库失败");
      ops.ShowOwnMessage(u"请先设置保存路径");
      first = ops.AskYesNo(u"提示", u"不可恢复操作，确定要删除吗？");
      ops.SuppressMessages();
      ops.ShowOwnMessage(u"不会显示");
      afterQuiet = ops.AskYesNo(u"提示", u"不会问");
      done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 10000);
    worker.join();
    QVERIFY(first);
    QVERIFY(!afterQuiet);
    QCOMPARE(desktop.Texts(), (QStringList{"打开数据库失败", "请先设置保存路径"}));
    QCOMPARE(desktop.messages[0].kind, MessageKind::kStandard);
    QCOMPARE(desktop.messages[1].kind, MessageKind::kOwn);
    QCOMPARE(desktop.questions, QStringList{"提示|不可恢复操作，确定要删除吗？"});
  }

  void theTypeListKeepsItsEntriesAndOnlyTheUserChoosing() {
    QWidget window;
    auto* combo = new QComboBox(&window);
    WidgetWindow ops(&window);
    ops.Bind(ctl::kTypeList, combo);
    QSignalSpy chosen(combo, &QComboBox::currentIndexChanged);
    const std::vector<ListItem> items = {{u"\n自定义", -1}, {u"一", 7}, {u"二", 9}};
    ops.SetListItems(ctl::kTypeList, items);
    // A QComboBox selects the first entry when filled from empty; SetListItems has to leave
    // nothing selected.
    QCOMPARE(ops.ListSelection(ctl::kTypeList), -1);
    ops.SetListSelection(ctl::kTypeList, 0);
    QCOMPARE(combo->currentText(), QStringLiteral("自定义"));  // shown without the line feed
    QVERIFY(ops.GetText(ctl::kTypeList) == u"\n自定义");
    QVERIFY(ops.ListItems(ctl::kTypeList) == items);
    // Index 5 is past the three entries and clears the selection.
    ops.SetListSelection(ctl::kTypeList, 5);
    QCOMPARE(ops.ListSelection(ctl::kTypeList), -1);
    // The selection went from -1 to 0 and back, yet the program's own changes must not look like a
    // choice by the user.
    QCOMPARE(chosen.count(), 0);
    combo->setCurrentIndex(2);  // the user's choice
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(ops.ListSelection(ctl::kTypeList), 2);
  }

  void aDeletedWidgetIsIgnored() {
    QWidget window;
    auto* label = new QLabel(&window);
    WidgetWindow ops(&window);
    ops.Bind(ctl::kStatus, label);
    // Deleting the label also takes it out of the window's children, so window does not delete it
    // again. The id stays bound.
    delete label;
    ops.SetText(ctl::kStatus, u"x");
    QVERIFY(ops.GetText(ctl::kStatus).empty());
  }
};

QTEST_MAIN(WidgetWindowTest)
#include "widget_window_test.moc"
