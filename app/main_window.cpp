#include "app/main_window.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>

#include "app/about_dialog.h"
#include "app/add_rule_set_dialog.h"
#include "app/artwork.h"
#include "app/desktop.h"
#include "app/dialog_templates.h"
#include "app/download_settings_dialog.h"
#include "app/file_name_settings_dialog.h"
#include "app/splash_screen.h"
#include "app/status_line.h"
#include "app/window_texts.h"
#include "window/control_ids.h"
#include "window/menu_ids.h"
#include "window/previews.h"

namespace tarnwick {
namespace {

// The controls the core reads and writes.
constexpr int kBoundControls[] = {
    ctl::kPageUrl,  ctl::kRangeFrom,    ctl::kRangeTo,       ctl::kWildcardWidth,
    ctl::kSavePath, ctl::kStart,        ctl::kEnd,           ctl::kInclude,
    ctl::kExclude,  ctl::kRangePreview, ctl::kFilterPreview, ctl::kDownloadButton,
    ctl::kStatus,   ctl::kHtmlStart,    ctl::kOld,           ctl::kNew,
    ctl::kTypeList, ctl::kHtmlEnd,      ctl::kFollowNext};

// Addresses the Help items may open: web pages and mail.
bool OpensInTheDesktop(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
                           scheme == QLatin1String("mailto") || scheme == QLatin1String("file"));
}

}  // namespace

MainWindow::MainWindow(NetworkSession& network, QWidget* parent)
    : QDialog(parent), window_(this), core_(window_, network) {
  BuildWindow();
  Connect();
  noticeTimer_.setInterval(3000);
  connect(&noticeTimer_, &QTimer::timeout, this, &MainWindow::OnNotice);
  core_.SetOnJobFinished([this] {
    QMetaObject::invokeMethod(
        this, [this] { OnJobFinished(); }, Qt::QueuedConnection);
  });
}

MainWindow::~MainWindow() = default;

void MainWindow::BuildWindow() {
  const DialogTemplate& dialog = MainWindowTemplate();
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setWindowTitle(ToQString(dialog.caption));
  setWindowIcon(ProgramIcon());
  setAcceptDrops(true);
  client_ = new QWidget(this);
  controls_ = BuildDialog(client_, dialog, TemplateFont(dialog, QApplication::font().family()));
  setFixedSize(client_->size());
  for (const int id : kBoundControls) {
    window_.Bind(id, controls_[id]);
  }
}

void MainWindow::AttachMenu() {
  menu_ = BuildMenuBar(this, MainMenuTemplate());
  menu_.bar->setFont(client_->font());
  const int barHeight = menu_.bar->sizeHint().height();
  menu_.bar->setGeometry(0, 0, client_->width(), barHeight);
  client_->move(0, barHeight);
  setFixedSize(client_->width(), client_->height() + barHeight);
  for (const auto& [id, action] : menu_.actions) {
    if (core_.CheckMark(id).has_value()) {
      action->setCheckable(true);
    }
    connect(action, &QAction::triggered, this, [this, id = id] { OnMenuCommand(id); });
  }
  for (QMenu* popup : menu_.menus) {
    connect(popup, &QMenu::aboutToShow, this, [this, popup] { UpdateMenu(popup); });
  }
#ifdef Q_OS_MACOS
  // The desktop's own application menu takes the About item there.
  QAction* aboutItem = menu_.menus.back()->addAction(kAboutItem);
  aboutItem->setMenuRole(QAction::AboutRole);
  connect(aboutItem, &QAction::triggered, this, [this] { OnSystemCommand(menu::kSystemAbout); });
#endif
}

void MainWindow::Connect() {
  for (const int id : {ctl::kPageUrl, ctl::kRangeFrom, ctl::kRangeTo, ctl::kWildcardWidth}) {
    connect(qobject_cast<QLineEdit*>(controls_[id]), &QLineEdit::textChanged, this,
            [this] { RefreshRangePreview(window_); });
  }
  for (const int id : {ctl::kStart, ctl::kEnd, ctl::kInclude, ctl::kExclude}) {
    connect(qobject_cast<QLineEdit*>(controls_[id]), &QLineEdit::textChanged, this,
            [this] { RefreshFilterPreview(window_); });
  }
  connect(controls_.As<QComboBox>(ctl::kTypeList), &QComboBox::currentIndexChanged, this,
          [this] { core_.Rules().ShowSelectedRuleSet(); });
  connect(controls_.As<QPushButton>(ctl::kDownloadButton), &QPushButton::clicked, this, [this] {
    if (!closing_) {
      if (!core_.JobActive()) {
        ShowRunFailures({});
      }
      core_.StartOrStopRun();
    }
  });
  connect(controls_.As<QPushButton>(ctl::kBrowseSavePath), &QPushButton::clicked, this,
          &MainWindow::OnBrowse);
  connect(controls_.As<QPushButton>(ctl::kOpenSavePath), &QPushButton::clicked, this,
          [this] { core_.OnOpenSaveFolder(); });
  connect(controls_.As<LinkButton>(ctl::kAddRule), &LinkButton::clicked, this,
          &MainWindow::OnAddRule);
  connect(controls_.As<LinkButton>(ctl::kModifyRule), &LinkButton::clicked, this,
          [this] { core_.Rules().OnModify(); });
  connect(controls_.As<LinkButton>(ctl::kDeleteRule), &LinkButton::clicked, this,
          [this] { core_.Rules().OnDelete(); });
  connect(controls_.As<LinkButton>(ctl::kResetRule), &LinkButton::clicked, this,
          [this] { core_.Rules().OnReset(); });
  connect(controls_.As<LinkButton>(ctl::kRangeHelp), &LinkButton::clicked, this,
          [this] { Message(kRangeExplanation); });
  connect(controls_.As<StatusLine>(ctl::kStatus), &StatusLine::clicked, this,
          &MainWindow::OpenFailures);
}

void MainWindow::Initialise(const StartUpPlaces& places, bool showSplash) {
  const QString family = client_->font().family();
  if (showSplash) {
    auto* splash = new SplashScreen();
    splash->Create(this, kSplashText, 0,
                   SplashScreen::SplashFadeIn | SplashScreen::SplashFadeOut |
                       SplashScreen::SplashShadow | SplashScreen::SplashCenterScreen);
    splash->LoadPicture(SplashPicture(family), kSplashTransparent);
    splash->ChooseTextFont(family, 120);
    splash->SetTextArea(QRect(50, 20, 241, 40));
    splash->SetTextColour(Qt::white);
    splash->SetTextFlags(Qt::AlignCenter | Qt::TextSingleLine);
    splash->ShowSplash();
    splash->CloseSplash();
  }
  setWindowTitle(windowTitle() + kCaptionSuffix);
  AttachMenu();
  const QClipboard* clipboard = QGuiApplication::clipboard();
  core_.StartUp(places, clipboard == nullptr ? std::u16string() : FromQString(clipboard->text()));
  for (QMenu* popup : menu_.menus) {
    UpdateMenu(popup);
  }
  noticeTimer_.start();
  controls_[ctl::kPageUrl]->setFocus();
}

QAction* MainWindow::MenuItem(int commandId) const {
  const auto it = menu_.actions.find(commandId);
  return it == menu_.actions.end() ? nullptr : it->second;
}

void MainWindow::UpdateMenu(QMenu* menu) {
  for (QAction* action : menu->actions()) {
    if (action->isSeparator() || !action->data().isValid()) {
      continue;
    }
    const int id = action->data().toInt();
    if (const std::optional<bool> checked = core_.CheckMark(id)) {
      action->setChecked(*checked);
    }
    action->setEnabled(core_.MenuEnabled(id) && (id != menu::kCustomLogin || loginHandler_));
  }
}

void MainWindow::OnMenuCommand(int commandId) {
  if (commandId < menu::kFirstCommand || commandId > menu::kLastCommand) {
    return;
  }
  const MenuDecision decision = core_.OnMenuCommand(commandId);
  switch (decision.action) {
    case MenuAction::kOpenAddress:
      OpenAddress(ToQString(decision.text));
      break;
    case MenuAction::kShowMessage:
      Message(ToQString(decision.text));
      break;
    case MenuAction::kAboutDialog:
      AboutDialog(this).exec();
      break;
    case MenuAction::kDownloadSettings:
      DownloadSettingsDialog(core_, this).exec();
      break;
    case MenuAction::kFileNameSettings:
      FileNameSettingsDialog(core_, this).exec();
      break;
    case MenuAction::kLoginBrowser:
      if (loginHandler_) {
        loginHandler_(ToQString(decision.text));
      }
      break;
    case MenuAction::kToggleOption:
      if (QAction* action = MenuItem(commandId)) {
        action->setChecked(core_.CheckMark(commandId).value_or(false));
      }
      break;
    case MenuAction::kNothing:
      break;
  }
}

void MainWindow::OnSystemCommand(int commandId) {
  if (SystemCommandOpensAbout(commandId)) {
    AboutDialog(this).exec();
  }
}

void MainWindow::SetLoginHandler(std::function<void(const QString&)> handler) {
  loginHandler_ = std::move(handler);
  if (QAction* login = MenuItem(menu::kCustomLogin)) {
    login->setEnabled(static_cast<bool>(loginHandler_));
  }
}

void MainWindow::OpenAddress(const QString& address) {
  const QUrl url(address, QUrl::StrictMode);
  if (!OpensInTheDesktop(url) || !Desktop::Current().OpenUrl(url)) {
    Message(QStringLiteral("无法打开网址：") + address);
  }
}

void MainWindow::OnAddRule() {
  AddRuleSetDialog dialog(this);
  if (dialog.exec() == QDialog::Accepted) {
    core_.Rules().OnAdd(FromQString(dialog.typeName));
  }
}

void MainWindow::OnBrowse() {
  const QString folder = Desktop::Current().PickFolder(this, kFolderPickerTitle);
  if (!folder.isEmpty()) {
    core_.OnSaveFolderPicked(FromQString(folder));
  }
}

void MainWindow::OnNotice() {
  noticeTimer_.stop();
  if (noticeShown_) {
    return;
  }
  noticeShown_ = true;
  Message(ToQString(ExpandLineMarkers(kStartUpNotice)));
}

void MainWindow::Message(const QString& text) {
  Desktop::Current().ShowMessage(this, MessageKind::kStandard, text);
}

void MainWindow::ShowRunFailures(std::vector<FailedPicture> failed) {
  failures_ = std::move(failed);
  controls_.As<StatusLine>(ctl::kStatus)->SetClickable(!failures_.empty(), kFailedHint);
}

void MainWindow::OpenFailures() {
  if (!failures_.empty()) {
    FailedPicturesDialog(failures_, this).exec();
  }
}

std::vector<FailedPicture> MainWindow::FailuresOfLastRun() {
  const JobResult& result = core_.LastResult();
  std::vector<FailedPicture> failed;
  for (const PageFailure& page : result.FailedPages()) {
    failed.push_back({ToQString(page.address), QString(), ToQString(page.reason)});
  }
  for (const FileFailure& file : result.failedFiles) {
    failed.push_back({QString(), ToQString(file.path), ToQString(file.reason)});
  }
  for (const JobPicture& picture : result.pictures) {
    if (picture.state == PictureState::Failed) {
      failed.push_back(
          {ToQString(picture.address), ToQString(picture.path), ToQString(picture.reason)});
    }
  }
  return failed;
}

void MainWindow::OnJobFinished() {
  core_.OnJobFinished();
  // The job thread has been joined: its result stands still.
  ShowRunFailures(FailuresOfLastRun());
  emit jobFinished();
  if (closing_ && !core_.JobActive()) {
    QDialog::done(closeResult_);
  }
}

void MainWindow::done(int result) {
  if (!core_.JobActive()) {
    QDialog::done(result);
    return;
  }
  if (closing_) {
    return;
  }
  closing_ = true;
  closeResult_ = result;
  window_.SuppressMessages();
  core_.RequestStop();
  SetWidgetText(controls_[ctl::kStatus], kClosingStatus);
  // A box the job is waiting on closes, so that the job can go on to its end.
  for (QDialog* box : findChildren<QDialog*>()) {
    if (box->isVisible()) {
      box->reject();
    }
  }
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  const QMimeData* mime = event->mimeData();
  if (mime != nullptr && mime->hasUrls() && !mime->urls().isEmpty() &&
      mime->urls().first().isLocalFile()) {
    event->acceptProposedAction();
    return;
  }
  QDialog::dragEnterEvent(event);
}

void MainWindow::dropEvent(QDropEvent* event) {
  const QMimeData* mime = event->mimeData();
  if (mime != nullptr && mime->hasUrls() && !mime->urls().isEmpty() &&
      mime->urls().first().isLocalFile()) {
    core_.OnDrop(FromQString(mime->urls().first().toLocalFile()));
    event->acceptProposedAction();
    return;
  }
  QDialog::dropEvent(event);
}

}  // namespace tarnwick
