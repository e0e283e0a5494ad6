/*
 * Carries out what the main window's controls ask for: it loads settings and the rule database at
 * start, answers menu and dialog commands, and starts or stops the download job. Settings and
 * config are held by host_; a change is made on a copy that is then handed back. StartUp has to
 * come first, since it sets the working folder that later saves go to. The download button,
 * RequestStop and OnJobFinished share jobActive_ and startPending_, which decide whether a press
 * starts, stops or queues a job.
 */
#include "job/main_window_core.h"

#include <utility>

#include "download/download_job.h"
#include "download/list_files.h"
#include "extract/control_ids.h"
#include "settings/app_config.h"
#include "settings/settings.h"
#include "text/unicode.h"

namespace tarnwick {

MainWindowCore::MainWindowCore(WindowOps& window, NetworkSession& network)
    : window_(window), host_(window, network), rules_(db_, window), launcher_(host_) {}

MainWindowCore::~MainWindowCore() {
  // Asked before Join, so that the wait is for a job already told to end and not for a whole run.
  tarnwick::RequestStop(host_);
  launcher_.Join();
  // The download job is shared, so the pointer is cleared only while it still names this window;
  // another window's registration stays.
  if (TheDownloadJob().notifyWnd == &window_) {
    TheDownloadJob().notifyWnd = nullptr;
  }
}

void MainWindowCore::StartUp(const StartUpPlaces& places, std::u16string_view clipboardText) {
  TheDownloadJob().notifyWnd = &window_;
  TheDownloadJob().statusCtrlId = ctl::kStatus;

  if (const std::optional<std::u16string> address = AddressFromClipboard(clipboardText)) {
    window_.SetText(ctl::kPageUrl, *address);
  }
  window_.SetText(ctl::kSavePath, ChooseSavePath(places));
  usagePage_ = places.shippedUsagePage;
  host_.startFolder = places.currentFolder;
  // OnOpenSaveFolder appends relative paths directly, so the slash must be there: "/home/a"
  // becomes "/home/a/", and an empty folder becomes "/".
  if (host_.startFolder.empty() || host_.startFolder.back() != u'/') {
    host_.startFolder += u'/';
  }

  workingFolder_ = ChooseWorkingFolder(places);
  if (workingFolder_ != host_.startFolder) {
    // The user's own folder: made on the first start, with a copy of the rule database to change.
    PrepareWorkingFolder(workingFolder_, places.shippedDatabase);
  }
  host_.SetSettings(LoadSettings(workingFolder_));
  const AppConfig config = LoadAppConfig(workingFolder_);
  host_.SetConfig(config);

  databasePath_ =
      ChooseDatabasePath(FromUtf8(config.databasePath), workingFolder_, places.shippedDatabase);
  // A failed open is only reported; the start goes on and the type list is still filled.
  if (!db_.Open(databasePath_, FromUtf8(config.databasePassword))) {
    window_.ShowMessage(kOpenDatabaseFailed);
  }
  rules_.FillTypeList(0);
}

MenuDecision MainWindowCore::OnMenuCommand(int commandId) {
  MenuDecision decision = DecideMenuCommand(commandId, host_.Config(), usagePage_);
  if (decision.action == MenuAction::kToggleOption) {
    AppSettings settings = host_.Settings();
    // False means the command changed none of the AppSettings options, so it is tried on the
    // config instead.
    if (ToggleOption(settings, commandId, workingFolder_)) {
      host_.SetSettings(settings);
    } else {
      AppConfig config = host_.Config();
      ToggleConfigOption(config, commandId, workingFolder_);
      host_.SetConfig(config);
    }
  }
  return decision;
}

std::optional<bool> MainWindowCore::CheckMark(int commandId) const {
  return CheckMarkFor(host_.Settings(), host_.Config(), commandId);
}

bool MainWindowCore::MenuEnabled(int commandId) const {
  return MenuItemEnabled(commandId, host_.Config(), usagePage_);
}

DownloadParamTexts MainWindowCore::DownloadParams() const {
  return DownloadParamsForDialog(host_.Settings());
}

std::u16string MainWindowCore::ApplyDownloadParams(const DownloadParamTexts& texts) {
  AppSettings settings = host_.Settings();
  std::u16string message = tarnwick::ApplyDownloadParams(settings, texts);
  // Stored even when there is a message, so whatever the call changed holds for this session, but
  // only input without a message reaches the disk.
  host_.SetSettings(settings);
  if (message.empty()) {
    SaveSettings(settings, workingFolder_);
  }
  return message;
}

NameSettingsInput MainWindowCore::NameSettings() const {
  return NameSettingsForDialog(host_.Settings());
}

bool MainWindowCore::ApplyNameSettings(const NameSettingsInput& input) {
  AppSettings settings = host_.Settings();
  // Unlike the download parameters, refused input changes neither host_ nor the saved file.
  if (!tarnwick::ApplyNameSettings(settings, input)) {
    return false;
  }
  host_.SetSettings(settings);
  SaveSettings(settings, workingFolder_);
  return true;
}

void MainWindowCore::SetOnJobFinished(std::function<void()> finished) {
  launcher_.SetOnFinished(std::move(finished));
}

void MainWindowCore::OnDownloadButton() {
  if (!jobActive_) {
    StartJob();
    return;
  }
  // jobActive_ stays true until OnJobFinished, while runState can be Idle earlier; a press in that
  // gap has nothing to stop.
  if (host_.runState.load() != RunState::Idle) {
    tarnwick::RequestStop(host_);
  } else {
    startPending_ = true;  // the job has ended and is about to report it
  }
}

void MainWindowCore::RequestStop() {
  // A stop also withdraws a start that was queued behind the ending job.
  startPending_ = false;
  tarnwick::RequestStop(host_);
}

void MainWindowCore::OnJobFinished() {
  // The old job's thread is joined before StartJob may launch the next one.
  launcher_.Join();
  jobActive_ = false;
  if (startPending_) {
    startPending_ = false;
    StartJob();
  }
}

void MainWindowCore::StartJob() {
  // When the launcher answers false, the next press tries to start again.
  jobActive_ = launcher_.OnDownloadButton();
}

void MainWindowCore::OnOpenSaveFolder() {
  // During a run the job's own folder is opened, because the text field may have been edited
  // since.
  if (runningFlag.load() != 0) {
    window_.OpenFolder(TheDownloadJob().saveDir);
    return;
  }
  std::u16string path = window_.GetText(ctl::kSavePath);
  if (path.empty()) {
    return;
  }
  if (!path.starts_with(u'/')) {
    // With startFolder "/home/a/", the text "pics" opens "/home/a/pics".
    path = host_.startFolder + path;
  }
  window_.OpenFolder(path);
}

void MainWindowCore::OnSaveFolderPicked(std::u16string_view folder) {
  std::u16string path(folder);
  if (path.empty()) {
    return;
  }
  if (path.back() != u'/') {
    path += u'/';
  }
  window_.SetText(ctl::kSavePath, path);
}

void MainWindowCore::OnDrop(std::u16string_view path) {
  if (!path.empty()) {
    window_.SetText(ctl::kSavePath, SaveDirForDroppedPath(path));
  }
}

}  // namespace tarnwick
