#pragma once

#include <QDialog>
#include <QTimer>
#include <functional>
#include <vector>

#include "app/dialog_template.h"
#include "app/failed_pictures_dialog.h"
#include "app/menu_template.h"
#include "app/widget_window.h"
#include "window/main_window_core.h"
#include "window/start_up.h"

class QMenu;
class QProgressBar;
class QScrollArea;

namespace tarnwick {

class StatusLine;
class ThumbnailStrip;

// The main window (template 102 under menu 130). Its core owns the settings, the rule database
// and the Download button's job; this class owns the widgets and forwards every event to it.
//
// Threads: everything here runs on the GUI thread, which reads the controls into a run's request
// when the Download button is pressed. The job thread reaches the widgets only through the core's
// job observer, which writes through window (queued calls; a message waits for its box), and
// reports its end with a queued call; the GUI thread never waits for it. Closing the window while
// a run goes on stops the run, keeps handling events (the job may still wait for a message box),
// and closes once the job has ended; only then do the rule store and the settings go away (with
// this object).
//
// Below the template's fixed form stand the run's progress bar (pictures and bytes) and the
// tiles of its pictures (ThumbnailStrip). The whole fits the screen: on a screen too small for
// it (a small one at scale 2) it scrolls. Escape closes the window only while no run goes on,
// and the form is kept for the next start (MainWindowCore::RememberForm) as the window closes.
class MainWindow : public QDialog {
  Q_OBJECT

 public:
  // network: the session of the window's runs and of its login browser
  // (MainWindowCore::Network()); the program's main makes it and it must outlive the window.
  explicit MainWindow(NetworkSession& network, QWidget* parent = nullptr);
  ~MainWindow() override;

  // The initialisation, in order: the splash (shown and closed again), the caption suffix, the
  // menu, then the core's start-up (clipboard, save path, working folder, settings, rule store,
  // type list) and the 3-second notice timer; the focus goes to the page address.
  void Initialise(const StartUpPlaces& places, bool showSplash = true);

  // The menu command handler (commands 32772 to 32816) and the system menu's (16..31: About).
  void OnMenuCommand(int commandId);
  void OnSystemCommand(int commandId);

  // Opens the login browser at a start address; while none is set, "自定义登录" is disabled.
  void SetLoginHandler(std::function<void(const QString& homeUrl)> handler);

  // The failed pictures of the last run: while there are any, the status line opens their list.
  void ShowRunFailures(std::vector<FailedPicture> failed);
  // The pages that could not be read, the files of the run's own that could not be written (an
  // album folder, a list) and the pictures that were not saved in the run that has just ended,
  // with their reasons. Only once the job thread has been joined.
  std::vector<FailedPicture> FailuresOfLastRun();
  const std::vector<FailedPicture>& RunFailures() const { return failures_; }

  MainWindowCore& Core() { return core_; }
  WidgetWindow& Window() { return window_; }
  QWidget* Control(int id) const { return controls_[id]; }
  QAction* MenuItem(int commandId) const;
  const BuiltMenu& Menu() const { return menu_; }
  QTimer& NoticeTimer() { return noticeTimer_; }
  QProgressBar* Progress() const { return progress_; }
  ThumbnailStrip* Thumbnails() const { return strip_; }
  QScrollArea* Scroller() const { return scroll_; }
  bool Closing() const { return closing_; }

 signals:
  // The window has handled the end of a run (the job thread is joined).
  void jobFinished();

 protected:
  void done(int result) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void BuildWindow();
  void AttachMenu();
  // Sizes the window to its contents under a menu bar of barHeight, or to the screen's
  // available area when that is smaller (the contents then scroll).
  void FitToScreen(int barHeight);
  void ShowProgress(const RunProgress& progress);
  void Connect();
  void UpdateMenu(QMenu* menu);
  void OpenAddress(const QString& address);
  void OnAddRule();
  void OnBrowse();
  void OnNotice();
  void OnJobFinished();
  void OpenFailures();
  void Message(const QString& text);

  WidgetWindow window_;
  MainWindowCore core_;
  QScrollArea* scroll_ = nullptr;
  QWidget* content_ = nullptr;  // the form and the run's views, in scroll_
  QWidget* client_ = nullptr;   // the template's form
  QProgressBar* progress_ = nullptr;
  ThumbnailStrip* strip_ = nullptr;
  int barHeight_ = 0;
  bool shown_ = false;
  DialogControls controls_;
  BuiltMenu menu_;
  QTimer noticeTimer_;
  bool noticeShown_ = false;
  std::function<void(const QString&)> loginHandler_;
  std::vector<FailedPicture> failures_;
  bool closing_ = false;
  int closeResult_ = 0;
};

}  // namespace tarnwick
