#include "window/main_window_core.h"

#include <utility>

#include "download/list_files.h"
#include "job/picture_archive_steps.h"
#include "settings/app_config.h"
#include "settings/settings.h"
#include "text/unicode.h"
#include "window/control_ids.h"

namespace tarnwick {

MainWindowCore::MainWindowCore(WindowOps& window, NetworkSession& network)
    : window_(window), network_(network), rules_(db_, window), observer_(window) {}

MainWindowCore::~MainWindowCore() {
  launcher_.Stop();
  launcher_.Join();
}

void MainWindowCore::StartUp(const StartUpPlaces& places, std::u16string_view clipboardText) {
  if (const std::optional<std::u16string> address = AddressFromClipboard(clipboardText)) {
    window_.SetText(ctl::kPageUrl, *address);
  }
  window_.SetText(ctl::kSavePath, ChooseSavePath(places));
  usagePage_ = places.shippedUsagePage;
  startFolder_ = places.currentFolder;
  if (startFolder_.empty() || startFolder_.back() != u'/') {
    startFolder_ += u'/';
  }

  workingFolder_ = ChooseWorkingFolder(places);
  if (workingFolder_ != startFolder_) {
    // The user's own folder: made on the first start, with a copy of the rule database to change.
    PrepareWorkingFolder(workingFolder_, places.shippedDatabase);
  }
  settings_ = LoadSettings(workingFolder_);
  config_ = LoadAppConfig(workingFolder_);

  databasePath_ =
      ChooseDatabasePath(FromUtf8(config_.databasePath), workingFolder_, places.shippedDatabase);
  if (!db_.Open(databasePath_, FromUtf8(config_.databasePassword))) {
    window_.ShowMessage(kOpenDatabaseFailed);
  }
  rules_.FillTypeList(0);
}

MenuDecision MainWindowCore::OnMenuCommand(int commandId) {
  MenuDecision decision = DecideMenuCommand(commandId, config_, usagePage_);
  if (decision.action == MenuAction::kToggleOption &&
      !ToggleOption(settings_, commandId, workingFolder_)) {
    ToggleConfigOption(config_, commandId, workingFolder_);
  }
  return decision;
}

std::optional<bool> MainWindowCore::CheckMark(int commandId) const {
  return CheckMarkFor(settings_, config_, commandId);
}

bool MainWindowCore::MenuEnabled(int commandId) const {
  return MenuItemEnabled(commandId, config_, usagePage_);
}

DownloadParamTexts MainWindowCore::DownloadParams() const {
  return DownloadParamsForDialog(settings_);
}

std::u16string MainWindowCore::ApplyDownloadParams(const DownloadParamTexts& texts) {
  std::u16string message = tarnwick::ApplyDownloadParams(settings_, texts);
  if (message.empty()) {
    SaveSettings(settings_, workingFolder_);
  }
  return message;
}

NameSettingsInput MainWindowCore::NameSettings() const {
  return NameSettingsForDialog(settings_);
}

bool MainWindowCore::ApplyNameSettings(const NameSettingsInput& input) {
  if (!tarnwick::ApplyNameSettings(settings_, input)) {
    return false;
  }
  SaveSettings(settings_, workingFolder_);
  return true;
}

void MainWindowCore::SetOnJobFinished(std::function<void()> finished) {
  onJobFinished_ = std::move(finished);
}

void MainWindowCore::StartOrStopRun() {
  if (!jobActive_) {
    StartJob();
    return;
  }
  if (launcher_.Running()) {
    launcher_.Stop();
  } else {
    startPending_ = true;  // the job has ended and is about to report it
  }
}

void MainWindowCore::RequestStop() {
  startPending_ = false;
  launcher_.Stop();
}

void MainWindowCore::OnJobFinished() {
  launcher_.Join();
  jobActive_ = false;
  lastResult_ = launcher_.Result();
  if (!lastResult_.folderToOpen.empty()) {
    window_.OpenFolder(lastResult_.folderToOpen);
  }
  if (startPending_) {
    startPending_ = false;
    StartJob();
  }
}

void MainWindowCore::StartJob() {
  JobRequest request = ReadJobRequest(window_, settings_, config_, startFolder_, network_);
  if (config_.archive) {
    request.archiveFile = ArchiveFileFor(config_.archivePath, workingFolder_);
  }
  jobActive_ =
      launcher_.Start(std::move(request), observer_, [finished = onJobFinished_](const JobResult&) {
        if (finished) {
          finished();
        }
      });
  if (!jobActive_) {
    window_.ShowOwnMessage(kMsgJobThreadFailed);
  }
}

void MainWindowCore::OnOpenSaveFolder() {
  const std::u16string downloading = observer_.DownloadFolder();
  if (!downloading.empty()) {
    window_.OpenFolder(downloading);
    return;
  }
  std::u16string path = window_.GetText(ctl::kSavePath);
  if (path.empty()) {
    return;
  }
  if (!path.starts_with(u'/')) {
    path = startFolder_ + path;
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
