#pragma once

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QTimer>
#include <QtTest/QtTest>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/main_window.h"
#include "net/network.h"
#include "tests/app/recording_desktop.h"
#include "tests/support/temp_dir.h"
#include "text/unicode.h"
#include "window/start_up.h"

namespace tarnwick::test {

// A main window in a temporary working folder that holds a copy of the shipped rule database
// (so that folder is the working folder, as in portable use), with a recording desktop and a
// network session of its own. Files for the folder can be written before Start.
struct WindowFixture {
  WindowFixture() {
    std::filesystem::copy_file(TARNWICK_RULE_DATABASE, dir.path() / "config.nrk");
    std::filesystem::create_directories(dir.path() / "home");
    places.currentFolder = FromUtf8(dir.path().string());
    places.homeFolder = FromUtf8((dir.path() / "home").string());
    places.configHome = FromUtf8((dir.path() / "home" / ".config").string());
    places.shippedDatabase = FromUtf8(TARNWICK_RULE_DATABASE);
  }
  ~WindowFixture() {
    if (window && window->Core().JobActive()) {
      window->Core().RequestStop();
      for (int i = 0; i < 3000 && window->Core().JobActive(); ++i) {
        QTest::qWait(10);
      }
    }
    window.reset();
  }

  MainWindow& Start(const QString& clipboard = QString(), bool splash = false) {
    QGuiApplication::clipboard()->setText(clipboard);
    window = std::make_unique<MainWindow>(network);
    window->Initialise(places, splash);
    window->show();
    return *window;
  }

  std::filesystem::path Path(const std::string& name) const { return dir.path() / name; }
  QString Folder() const { return QString::fromStdString(dir.path().string()); }

  NetworkSession network;  // the window's own; outlives it
  TempDir dir;
  RecordingDesktop desktop;
  StartUpPlaces places;
  std::unique_ptr<MainWindow> window;
};

// Runs act on the next modal dialog once it is open (checked every 10 ms for at most 10 s).
inline void OnNextDialog(std::function<void(QDialog*)> act) {
  auto* timer = new QTimer(qApp);
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, qApp, [timer, tries, act] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr && ++*tries < 1000) {
      return;
    }
    timer->stop();
    timer->deleteLater();
    if (dialog != nullptr) {
      act(dialog);
    }
  });
  timer->start(10);
}

}  // namespace tarnwick::test
