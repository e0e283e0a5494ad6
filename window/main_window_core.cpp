/*
 * Turns window events into changes of the form, the settings and the running job; StartUp comes
 * first and fills in the folders and settings the other handlers work on. A run goes from
 * StartOrStopRun through StartJob to the job thread and comes back through OnJobFinished, with
 * jobActive_ and startPending_ carrying the state between these calls. RestoreForm and
 * RememberForm move the form between the controls and config_.windowForm by way of the same two
 * box tables.
 */
#include "window/main_window_core.h"

#include <utility>

#include "download/list_files.h"
#include "job/picture_archive_steps.h"
#include "settings/app_config.h"
#include "settings/settings.h"
#include "text/unicode.h"
#include "window/control_ids.h"
#include "window/previews.h"

namespace tarnwick {

std::u16string DatabaseFailureText(std::u16string_view path, std::u16string_view reason) {
  std::u16string text = kOpenDatabaseFailed;
  text += u"：";
  text += path.empty() ? std::u16string_view(u"没有找到规则数据库 config.nrk") : path;
  if (!reason.empty()) {
    text += u"\n";
    text += reason;
  }
  return text;
}

MainWindowCore::MainWindowCore(WindowOps& window, NetworkSession& network)
    : window_(window), network_(network), rules_(db_, window), observer_(window) {}

MainWindowCore::~MainWindowCore() {
  // Stop comes first, so that Join waits for a job already asked to end and not for a whole run.
  launcher_.Stop();
  launcher_.Join();
}

void MainWindowCore::StartUp(const StartUpPlaces& places, std::u16string_view clipboardText) {
  const std::optional<std::u16string> address = AddressFromClipboard(clipboardText);
  if (address) {
    window_.SetText(ctl::kPageUrl, *address);
  }
  window_.SetText(ctl::kSavePath, ChooseSavePath(places));
  usagePage_ = places.shippedUsagePage;
  startFolder_ = places.currentFolder;
  // An empty folder becomes "/", and testing empty() first keeps back() off an empty string.
  // OnOpenSaveFolder appends relative paths directly to this text, so it relies on the slash.
  if (startFolder_.empty() || startFolder_.back() != u'/') {
    startFolder_ += u'/';
  }

  // The order from here on matters: the folder is prepared before the settings are loaded from it,
  // and config_ is loaded before the database path and password are taken out of it.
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
    window_.ShowMessage(DatabaseFailureText(databasePath_, db_.LastError()));
  } else {
    // A database of an earlier version gets the automatic rule set; one that cannot take it
    // is used as it is.
    db_.AddAutomaticRuleSet();
  }
  // The list has to be filled before RestoreForm, which looks for the stored type among its items.
  rules_.FillTypeList(0);
  RestoreForm(address.has_value());
}

namespace {

// The form's text boxes and where [window] keeps them (the type list and the address apart).
struct FormBox {
  int id;
  // A pointer to member, so that form.*box.field reaches the right string of any WindowForm and
  // one loop can serve a whole table.
  std::string WindowForm::*field;
};
constexpr FormBox kRangeBoxes[] = {{ctl::kRangeFrom, &WindowForm::rangeFrom},
                                   {ctl::kRangeTo, &WindowForm::rangeTo},
                                   {ctl::kWildcardWidth, &WindowForm::width}};
// Separate from the range boxes because RestoreForm writes these only when it selects no stored
// rule set, but the range boxes in either case.
constexpr FormBox kKeywordBoxes[] = {
    {ctl::kStart, &WindowForm::start},         {ctl::kEnd, &WindowForm::end},
    {ctl::kInclude, &WindowForm::include},     {ctl::kExclude, &WindowForm::exclude},
    {ctl::kOld, &WindowForm::oldText},         {ctl::kNew, &WindowForm::newText},
    {ctl::kHtmlStart, &WindowForm::htmlStart}, {ctl::kHtmlEnd, &WindowForm::htmlEnd}};

}  // namespace

void MainWindowCore::RestoreForm(bool addressTaken) {
  const WindowForm& form = config_.windowForm;
  // Without a stored form, the values StartUp has already put into the controls stay.
  if (!form.present) {
    return;
  }
  if (!addressTaken) {
    window_.SetText(ctl::kPageUrl, FromUtf8(form.pageUrl));
  }
  if (!form.savePath.empty()) {
    window_.SetText(ctl::kSavePath, FromUtf8(form.savePath));
  }
  for (const FormBox& box : kRangeBoxes) {
    window_.SetText(box.id, FromUtf8(form.*box.field));
  }
  // Stays -1 when no type was stored or its rule set is no longer in the list.
  int typeIndex = -1;
  if (!form.type.empty()) {
    const uint32_t id = ParseUnsignedNumber(FromUtf8(form.type));
    const std::vector<ListItem> items = window_.ListItems(ctl::kTypeList);
    for (size_t i = 0; i < items.size(); ++i) {
      // The type is matched by its number, not its position, so it is still found when the list
      // order has changed. The custom entry is ruled out before the cast, so its value cannot pass
      // for a stored number.
      if (items[i].value != kCustomTypeValue && static_cast<uint32_t>(items[i].value) == id) {
        typeIndex = static_cast<int>(i);
      }
    }
  }
  // Index 0 is treated like no match, and the stored keywords go back into their boxes. For a
  // later index ShowSelectedRuleSet takes over, after the selection it depends on is set, and the
  // stored keywords are not used.
  if (typeIndex > 0) {
    window_.SetListSelection(ctl::kTypeList, typeIndex);
    rules_.ShowSelectedRuleSet();
  } else {
    for (const FormBox& box : kKeywordBoxes) {
      window_.SetText(box.id, FromUtf8(form.*box.field));
    }
  }
  // The previews come last, when the boxes hold their restored texts.
  RefreshRangePreview(window_);
  RefreshFilterPreview(window_);
}

void MainWindowCore::RememberForm() {
  if (workingFolder_.empty()) {
    return;  // not started up: there is no form of the user's yet
  }
  WindowForm form;
  form.present = true;
  form.pageUrl = ToUtf8(window_.GetText(ctl::kPageUrl));
  form.savePath = ToUtf8(window_.GetText(ctl::kSavePath));
  for (const FormBox& box : kRangeBoxes) {
    form.*box.field = ToUtf8(window_.GetText(box.id));
  }
  for (const FormBox& box : kKeywordBoxes) {
    form.*box.field = ToUtf8(window_.GetText(box.id));
  }
  const int selected = window_.ListSelection(ctl::kTypeList);
  const std::vector<ListItem> items = window_.ListItems(ctl::kTypeList);
  // With nothing selected, or the custom entry, type stays empty, which makes RestoreForm bring
  // back the keywords.
  if (selected >= 0 && static_cast<size_t>(selected) < items.size() &&
      items[static_cast<size_t>(selected)].value != kCustomTypeValue) {
    form.type = std::to_string(items[static_cast<size_t>(selected)].value);
  }
  // StartJob calls this for each run; an unchanged form costs no file access.
  if (form == config_.windowForm) {
    return;
  }
  config_.windowForm = form;
  // The file as it is now, with the form replaced: what the user edited in it meanwhile stays.
  AppConfig stored = LoadAppConfig(workingFolder_);
  stored.windowForm = std::move(form);
  SaveAppConfig(stored, workingFolder_);
}

bool MainWindowCore::TakeStartUpNotice(std::u16string_view version) {
  const std::string shownFor = ToUtf8(version);
  if (config_.noticeShownFor == shownFor) {
    return false;
  }
  // Recorded in memory even without a working folder, so a second call for the same version
  // answers false in this session too.
  config_.noticeShownFor = shownFor;
  if (!workingFolder_.empty()) {
    AppConfig stored = LoadAppConfig(workingFolder_);
    stored.noticeShownFor = shownFor;
    SaveAppConfig(stored, workingFolder_);
  }
  return true;
}

MenuDecision MainWindowCore::OnMenuCommand(int commandId) {
  MenuDecision decision = DecideMenuCommand(commandId, config_, usagePage_);
  // settings_ is offered the toggle first, and config_ gets it only when ToggleOption answers
  // false. The left side of the && keeps commands that are no toggles away from settings_.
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
  // The qualifier is needed: inside the class the bare name would find this member function and
  // not the free one that takes the settings.
  std::u16string message = tarnwick::ApplyDownloadParams(settings_, texts);
  if (message.empty()) {
    SaveSettings(settings_, workingFolder_);
  }
  return message;
}

DaemonSettingsTexts MainWindowCore::DaemonSettings() const {
  return DaemonSettingsForDialog(config_);
}

std::u16string MainWindowCore::ApplyDaemonSettings(const DaemonSettingsInput& input) {
  std::u16string message = tarnwick::ApplyDaemonSettings(config_, input);
  if (message.empty()) {
    SaveAppConfig(config_, workingFolder_);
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
  // jobActive_ stays true until OnJobFinished, so it can outlast the thread's work. A press in
  // that gap is only remembered, because the old thread has not been joined yet.
  if (launcher_.Running()) {
    launcher_.Stop();
  } else {
    startPending_ = true;  // the job has ended and is about to report it
  }
}

void MainWindowCore::RequestStop() {
  // Cleared so that OnJobFinished does not start another run after this stop.
  startPending_ = false;
  launcher_.Stop();
}

void MainWindowCore::OnJobFinished() {
  // Joined before the result is read, so the job thread can no longer be working on it.
  launcher_.Join();
  jobActive_ = false;
  lastResult_ = launcher_.Result();
  if (lastResult_.end == JobEnd::kStopped) {
    window_.SetText(ctl::kStatus, StoppedEndText(lastResult_));
  }
  if (!lastResult_.folderToOpen.empty()) {
    window_.OpenFolder(lastResult_.folderToOpen);
  }
  // Handled after the old run's status and folder. The flag is cleared before StartJob, so one
  // press leads to one further run.
  if (startPending_) {
    startPending_ = false;
    StartJob();
  }
}

void MainWindowCore::StartJob() {
  RememberForm();
  JobRequest request = ReadJobRequest(window_, settings_, config_, startFolder_, network_);
  if (config_.archive) {
    request.archiveFile = ArchiveFileFor(config_.archivePath, workingFolder_);
  }
  // The lambda holds its own copy of the callback, so the job thread does not read onJobFinished_,
  // and a later SetOnJobFinished affects only later runs.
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
    // With a start folder of "/home/u/", "pics" becomes "/home/u/pics".
    path = startFolder_ + path;
  }
  window_.OpenFolder(path);
}

void MainWindowCore::OnSaveFolderPicked(std::u16string_view folder) {
  std::u16string path(folder);
  // An empty choice leaves the box as it is, and back() below needs at least one character.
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
