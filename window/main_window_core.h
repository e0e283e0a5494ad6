#pragma once

#include <functional>
#include <optional>
#include <string>

#include "job/job_launcher.h"
#include "job/job_result.h"
#include "net/network.h"
#include "store/rule_database.h"
#include "window/menu_commands.h"
#include "window/option_rules.h"
#include "window/rule_manager.h"
#include "window/start_up.h"
#include "window/window_job_observer.h"
#include "window/window_ops.h"

namespace tarnwick {

// The message of a rule database that could not be opened: kOpenDatabaseFailed, the file (or
// that none was found) and, on a line of its own, why.
std::u16string DatabaseFailureText(std::u16string_view path, std::u16string_view reason);

// The main window without its widgets: what it owns (the one copy of the settings, the rule
// database, the Download button's job thread) and what its handlers decide. The Qt window binds
// its controls to window and forwards its events here; the tests drive it through a
// MemoryWindow.
//
// Threads: every member function runs on the GUI thread, the one thread that owns the database
// and the settings. The Download button reads the controls here, on the GUI thread, into the
// job's request; the job thread reaches the window only through the job observer (Observer()),
// which writes to window. Settings changed here apply to the next run.
class MainWindowCore {
 public:
  // network: the session of every run and of the login browser, which must outlive the core.
  MainWindowCore(WindowOps& window, NetworkSession& network);
  // Stops a running job and waits for it (the window waits for OnJobFinished before it goes, so
  // this finds no job).
  ~MainWindowCore();
  MainWindowCore(const MainWindowCore&) = delete;
  MainWindowCore& operator=(const MainWindowCore&) = delete;

  // The start-up steps after the menu, in order: the clipboard's address into 1000, the save path
  // into 1004, the working folder (the configuration folder is made and given a copy of the shipped
  // rule database when needed; a current folder chosen for its files gets nothing), "soft.dat" and
  // "tarnwick.ini" of it, the rule store, and the type list with the custom entry selected. A rule
  // store that cannot be opened is reported (DatabaseFailureText) and the start-up goes on. The
  // shipped usage page of places is what "使用说明" opens when tarnwick.ini names no address. The
  // form is then given back as it was left ([window] of tarnwick.ini, RememberForm): the address
  // (unless the clipboard gave one), the type, the save path (when it had one), the range and the
  // width, and the keywords of the custom entry.
  void StartUp(const StartUpPlaces& places, std::u16string_view clipboardText);

  // Keeps the form as it stands (address, type, save path, range, width, keywords) in
  // tarnwick.ini, for the next start. The window calls it as it closes and as a run starts.
  void RememberForm();

  // True once per program version: the start-up notice is to be shown (and is recorded as
  // shown for version); false when it was shown for this version before.
  bool TakeStartUpNotice(std::u16string_view version);

  RuleManager& Rules() { return rules_; }
  NetworkSession& Network() { return network_; }
  // The settings ("soft.dat") and the configuration ("tarnwick.ini") the next run takes.
  const AppSettings& Settings() const { return settings_; }
  const AppConfig& Config() const { return config_; }
  // The folder the program started in, ending in "/" (relative save paths lie below it).
  const std::u16string& StartFolder() const { return startFolder_; }
  const std::u16string& WorkingFolder() const { return workingFolder_; }
  const std::u16string& DatabasePath() const { return databasePath_; }

  // The menu: a toggle is applied (and saved) here and answers kToggleOption; every other
  // command answers what the window is to do.
  MenuDecision OnMenuCommand(int commandId);
  std::optional<bool> CheckMark(int commandId) const;
  bool MenuEnabled(int commandId) const;

  // The download-parameter dialog: its texts on opening, and its "确 定" (every value is stored
  // at once; saved and an empty answer when valid, else the message to show).
  DownloadParamTexts DownloadParams() const;
  std::u16string ApplyDownloadParams(const DownloadParamTexts& texts);
  // The file-name dialog: its contents on opening, and its "确 定" (stored and saved; false when a
  // mode lies outside its group).
  NameSettingsInput NameSettings() const;
  bool ApplyNameSettings(const NameSettingsInput& input);
  // The aria2 daemon dialog: its contents on opening (never the secret), and its "确 定" (stored
  // and saved, and an empty answer, when valid; else the message to show).
  DaemonSettingsTexts DaemonSettings() const;
  std::u16string ApplyDaemonSettings(const DaemonSettingsInput& input);

  // The job thread calls finished (see JobLauncher::Finished) at the end of every job; the
  // window posts itself a call to OnJobFinished from there. Set it before the first run.
  void SetOnJobFinished(std::function<void()> finished);
  // Button 1011: starts a run with the request the controls give now (ReadJobRequest), or asks
  // the running one to stop. Never waits for the job thread: a press between the job's end and
  // OnJobFinished starts the next run from OnJobFinished. A job thread that cannot be started
  // is told with kMsgJobThreadFailed.
  void StartOrStopRun();
  // Asks a running job to stop (closing the window).
  void RequestStop();
  // The job thread has reported its end: it is joined (it makes no window call any more), a run
  // a stop ended says so on the status line (StoppedEndText), and the folder of its pictures is
  // opened when the settings asked for it.
  void OnJobFinished();
  // A job thread was started and has not reported its end.
  bool JobActive() const { return jobActive_; }
  // What the last run did (its pages, pictures and files), as OnJobFinished took it over; a run
  // started since does not change it before its own end is handled.
  const JobResult& LastResult() const { return lastResult_; }
  // The observer of every run: the window as the job sees it.
  WindowJobObserver& Observer() { return observer_; }

  // Button 1013: the folder the pictures are going into while the download manager runs, else
  // the save-path box (relative to the start folder); nothing when that is empty.
  void OnOpenSaveFolder();
  // A folder chosen with button 1012 goes into 1004 with a "/" at its end.
  void OnSaveFolderPicked(std::u16string_view folder);
  // The first item dropped on the window.
  void OnDrop(std::u16string_view path);

 private:
  void StartJob();
  void RestoreForm(bool addressTaken);

  WindowOps& window_;
  NetworkSession& network_;
  RuleDatabase db_;
  RuleManager rules_;
  WindowJobObserver observer_;
  AppSettings settings_;
  AppConfig config_;
  std::u16string startFolder_;
  std::u16string workingFolder_;
  std::u16string databasePath_;
  std::u16string usagePage_;  // the shipped usage page, for "使用说明" without a configured address
  bool jobActive_ = false;
  bool startPending_ = false;
  std::function<void()> onJobFinished_;
  JobResult lastResult_;
  JobLauncher launcher_;  // last: destroyed (joined) first
};

}  // namespace tarnwick
