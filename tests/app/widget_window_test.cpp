#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QtTest>
#include <atomic>
#include <thread>

#include "app/widget_window.h"
#include "extract/control_ids.h"

using namespace tarnwick;

class WidgetWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void readsAndWritesEveryKindOfControl() {
    QWidget window;
    auto* edit = new QLineEdit(&window);
    auto* label = new QLabel(&window);
    auto* button = new QPushButton(QStringLiteral("下载"), &window);
    WidgetWindow ops(&window);
    ops.Bind(ctl::kPageUrl, edit);
    ops.Bind(ctl::kStatus, label);
    ops.Bind(ctl::kDownloadButton, button);

    ops.SetText(ctl::kPageUrl, u"http://h/(*).html");
    QCOMPARE(edit->text(), QStringLiteral("http://h/(*).html"));
    edit->setText(QStringLiteral(" 42"));
    QCOMPARE(ops.GetNumber(ctl::kPageUrl), 42u);
    ops.SetText(ctl::kStatus, u"已获取到3张图片信息");
    QCOMPARE(label->text(), QStringLiteral("已获取到3张图片信息"));
    QVERIFY(ops.GetText(ctl::kDownloadButton) == u"下载");
    QVERIFY(ops.GetText(9999).empty());  // an unbound control reads as empty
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
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 10000);
    worker.join();
    QVERIFY(seen == u"src=\"");
    QTRY_COMPARE(label->text(), QStringLiteral("已下载100/100......"));
  }

  void aDeletedWidgetIsIgnored() {
    QWidget window;
    auto* label = new QLabel(&window);
    WidgetWindow ops(&window);
    ops.Bind(ctl::kStatus, label);
    delete label;
    ops.SetText(ctl::kStatus, u"x");
    QVERIFY(ops.GetText(ctl::kStatus).empty());
  }
};

QTEST_MAIN(WidgetWindowTest)
#include "widget_window_test.moc"
