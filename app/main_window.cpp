/*
 * Builds the main window from its dialog template and turns clicks, menu commands, drops and
 * closing into calls on core_, which decides what is to happen. The controls the core uses are
 * bound by id in window_, and a run's progress and pictures come back through two callbacks set
 * there. The end of a job arrives as a queued call, after which the failures are collected and a
 * postponed close is completed. Initialise follows construction: it attaches the menu, starts the
 * core and starts the timer for the start-up notice.
 */
#include "app/main_window.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>

#include "app/about_dialog.h"
#include "app/add_rule_set_dialog.h"
#include "app/artwork.h"
#include "app/daemon_settings_dialog.h"
#include "app/desktop.h"
#include "app/dialog_templates.h"
#include "app/download_settings_dialog.h"
#include "app/file_name_settings_dialog.h"
#include "app/splash_screen.h"
#include "app/status_line.h"
#include "app/thumbnail_strip.h"
#include "app/translations.h"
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

// Pixels between the form and the run's views, and around them.
constexpr int kViewMargin = 6;
// Room left on the screen for the frame the window manager draws around the window.
constexpr int kFrameWidth = 16;
constexpr int kFrameHeight = 48;

// Addresses the Help items may open: web pages and mail.
bool OpensInTheDesktop(const QUrl& url) {
  // A file address passes too, because OpenAddress hands local files to OpenLocalPath. An address
  // without a scheme is refused.
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
                           scheme == QLatin1String("mailto") || scheme == QLatin1String("file"));
}

}  // namespace

MainWindow::MainWindow(NetworkSession& network, QWidget* parent)
    : QDialog(parent), window_(this), core_(window_, network) {
  // Connect looks up the controls that BuildWindow creates, so the order is fixed.
  BuildWindow();
  Connect();
  // The timer would repeat, but OnNotice stops it at the first tick, three seconds after
  // Initialise starts it.
  noticeTimer_.setInterval(3000);
  connect(&noticeTimer_, &QTimer::timeout, this, &MainWindow::OnNotice);
  // The queued call runs from the window's event loop after this callback has returned, so the job
  // thread is free to end and be joined. With the window as context, the call is dropped if the
  // window is gone.
  core_.SetOnJobFinished([this] {
    QMetaObject::invokeMethod(
        this, [this] { OnJobFinished(); }, Qt::QueuedConnection);
  });
}

MainWindow::~MainWindow() = default;

void MainWindow::BuildWindow() {
  const DialogTemplate& dialog = MainWindowTemplate();
  // CustomizeWindowHint limits the title bar to the buttons named here. There is none to maximise,
  // as FitToScreen fixes the size.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setWindowTitle(WindowText(dialog.caption));
  setWindowIcon(ProgramIcon());
  setAcceptDrops(true);
  // Three layers: scroll_ shows content_, which holds client_ with the template's controls and,
  // below it, the progress bar and the picture strip. On a small screen all of them scroll
  // together.
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  content_ = new QWidget();
  client_ = new QWidget(content_);
  controls_ = BuildDialog(client_, dialog, TemplateFont(dialog, QApplication::font().family()));
  const int width = client_->width() - 2 * kViewMargin;
  progress_ = new QProgressBar(content_);
  progress_->setFont(client_->font());
  // ShowProgress sets the value in thousandths, so 500 is half way.
  progress_->setRange(0, 1000);
  progress_->setValue(0);
  progress_->setTextVisible(true);
  progress_->setFormat(QString());
  progress_->setGeometry(kViewMargin, client_->height(), width, progress_->sizeHint().height());
  strip_ = new ThumbnailStrip(content_);
  // One row of tiles with 12 pixels to spare, plus the scroll bar and the frame at top and bottom,
  // so that the bar takes no height from the tiles.
  const int stripHeight = ThumbnailStrip::kTileSize + 12 +
                          strip_->horizontalScrollBar()->sizeHint().height() +
                          2 * strip_->frameWidth();
  // QRect::bottom() is the last row inside the rectangle, hence the 1. A bar at y = 300 with
  // height 20 has bottom 319, so the strip starts at 319 + 1 + 6 = 326.
  strip_->setGeometry(kViewMargin, progress_->geometry().bottom() + 1 + kViewMargin, width,
                      stripHeight);
  content_->resize(client_->width(), strip_->geometry().bottom() + 1 + kViewMargin);
  scroll_->setWidget(content_);
  for (const int id : kBoundControls) {
    window_.Bind(id, controls_[id]);
  }
  window_.SetRunViews([this](const RunProgress& progress) { ShowProgress(progress); },
                      [this](const PictureTile& tile) { strip_->AddPicture(tile); });
  // There is no menu yet, so its height is 0; AttachMenu calls this again with the real one.
  FitToScreen(0);
}

void MainWindow::FitToScreen(int barHeight) {
  barHeight_ = barHeight;
  const QSize wanted(content_->width(), content_->height() + barHeight);
  // Example with a scroll bar 16 wide: 700 by 900 is wanted and the screen offers 1280 by 800, so
  // the limits are 1264 by 752. The height is cut to 752 and the width grows to 716, which still
  // fits.
  QSize size = wanted;
  const QScreen* shown = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
  // With no screen to measure, the window keeps the full size it wants.
  if (shown != nullptr) {
    const QRect room = shown->availableGeometry();
    const int extent = scroll_->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // The lower bounds of 200 and 150 keep the size usable when the screen reports very little
    // room.
    const int maxWidth = std::max(200, room.width() - kFrameWidth);
    const int maxHeight = std::max(150, room.height() - kFrameHeight);
    if (size.height() > maxHeight) {
      size.setHeight(maxHeight);
      size.setWidth(size.width() + extent);  // the vertical scroll bar's room
    }
    if (size.width() > maxWidth) {
      // A cut width brings a horizontal scroll bar, which needs height of its own; the window
      // grows by that much only as far as maxHeight allows. The test comes second because the
      // vertical bar may have widened the window.
      size.setWidth(maxWidth);
      size.setHeight(std::min(maxHeight, size.height() + extent));
    }
  }
  scroll_->setGeometry(0, barHeight, size.width(), size.height() - barHeight);
  if (menu_.bar != nullptr) {
    menu_.bar->setGeometry(0, 0, size.width(), barHeight);
  }
  setFixedSize(size);
}

void MainWindow::ShowProgress(const RunProgress& progress) {
  progress_->setValue(progress.Permille());
  // A total of 0 means there is nothing to count yet, so the bar stays without text.
  progress_->setFormat(progress.total == 0 ? QString() : ToQString(ProgressText(progress)));
}

void MainWindow::AttachMenu() {
  menu_ = BuildMenuBar(this, MainMenuTemplate());
  menu_.bar->setFont(client_->font());
  FitToScreen(menu_.bar->sizeHint().height());
  for (const auto& [id, action] : menu_.actions) {
    // The core has a check mark value for options only; an item without one stays a plain command.
    if (core_.CheckMark(id).has_value()) {
      action->setCheckable(true);
    }
    connect(action, &QAction::triggered, this, [this, id = id] { OnMenuCommand(id); });
  }
  for (QMenu* popup : menu_.menus) {
    // Marks and enabled states are read from the core just before a menu opens, so changes made
    // elsewhere need not be passed to the menu.
    connect(popup, &QMenu::aboutToShow, this, [this, popup] { UpdateMenu(popup); });
  }
#ifdef Q_OS_MACOS
  // The desktop's own application menu takes the About item there.
  QAction* aboutItem = menu_.menus.back()->addAction(kAboutItem);
  // This item carries no data, so UpdateMenu passes over it and it needs a connection of its own.
  aboutItem->setMenuRole(QAction::AboutRole);
  connect(aboutItem, &QAction::triggered, this, [this] { OnSystemCommand(menu::kSystemAbout); });
#endif
}

void MainWindow::Connect() {
  for (const int id : {ctl::kPageUrl, ctl::kRangeFrom, ctl::kRangeTo, ctl::kWildcardWidth}) {
    // textChanged also fires when the program sets the text, so the previews follow values filled
    // in by the core as well as typing.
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
      // The same button starts and stops. The last run's failures, pictures and progress are
      // cleared only when the click is to start a run; a click that stops one leaves them in view.
      if (!core_.JobActive()) {
        ShowRunFailures({});
        strip_->Clear();
        ShowProgress(RunProgress{});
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
                   SplashScreen::kFadeIn | SplashScreen::kFadeOut | SplashScreen::kShadow |
                       SplashScreen::kCenterScreen);
    const QScreen* shown = QGuiApplication::primaryScreen();
    splash->LoadPicture(SplashPicture(family, shown == nullptr ? 1.0 : shown->devicePixelRatio()),
                        kSplashTransparent);
    splash->ChooseTextFont(family, 120);
    splash->SetTextArea(QRect(50, 20, 241, 40));
    splash->SetTextColour(Qt::white);
    splash->SetTextFlags(Qt::AlignCenter | Qt::TextSingleLine);
    splash->ShowSplash();
    splash->CloseSplash();
  }
  setWindowTitle(windowTitle() + WindowText(FromQString(kCaptionSuffix)));
  AttachMenu();
  const QClipboard* clipboard = QGuiApplication::clipboard();
  // What the start-up has to say waits until the window is on the screen, so that it shows over
  // the window rather than alone.
  window_.HoldMessages();
  // Without a clipboard the core gets an empty text.
  core_.StartUp(places, clipboard == nullptr ? std::u16string() : FromQString(clipboard->text()));
  // A window already on the screen has had its first show event, so its messages are released
  // here; otherwise showEvent does it.
  if (isVisible()) {
    window_.ReleaseMessages();
  }
  // The menu was attached before StartUp ran, so its marks and enabled states are read again from
  // the core as it is now.
  for (QMenu* popup : menu_.menus) {
    UpdateMenu(popup);
  }
  noticeTimer_.start();
  controls_[ctl::kPageUrl]->setFocus();
}

// Answers null for an unknown id and also before the menu is attached; callers have to test for
// it.
QAction* MainWindow::MenuItem(int commandId) const {
  const auto it = menu_.actions.find(commandId);
  return it == menu_.actions.end() ? nullptr : it->second;
}

void MainWindow::UpdateMenu(QMenu* menu) {
  for (QAction* action : menu->actions()) {
    // Separators and items without a command id in data() have no state in the core.
    if (action->isSeparator() || !action->data().isValid()) {
      continue;
    }
    const int id = action->data().toInt();
    if (const std::optional<bool> checked = core_.CheckMark(id)) {
      action->setChecked(*checked);
    }
    // The login item needs a handler as well as the core's consent, so it stays grey until
    // SetLoginHandler has been given one.
    action->setEnabled(core_.MenuEnabled(id) && (id != menu::kCustomLogin || loginHandler_));
  }
}

void MainWindow::OnMenuCommand(int commandId) {
  if (commandId < menu::kFirstCommand || commandId > menu::kLastCommand) {
    return;
  }
  // The core decides what the command means; the switch carries out the part that needs a window.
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
    case MenuAction::kDaemonSettings:
      DaemonSettingsDialog(core_, this).exec();
      // The dialog may have named the first daemons or the last: the item follows.
      if (QAction* action = MenuItem(menu::kRpcHandoff)) {
        action->setEnabled(core_.MenuEnabled(menu::kRpcHandoff));
        action->setChecked(core_.CheckMark(menu::kRpcHandoff).value_or(false));
      }
      break;
    case MenuAction::kLoginBrowser:
      if (loginHandler_) {
        loginHandler_(ToQString(decision.text));
      }
      break;
    case MenuAction::kToggleOption:
      // Qt has already flipped the checkable item on the click. Setting it from the core makes it
      // show the option's real value, even where the core did not change it.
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

// An empty handler greys the item. Before the menu is attached there is no item to set, and
// UpdateMenu takes the handler into account later.
void MainWindow::SetLoginHandler(std::function<void(const QString&)> handler) {
  loginHandler_ = std::move(handler);
  if (QAction* login = MenuItem(menu::kCustomLogin)) {
    login->setEnabled(static_cast<bool>(loginHandler_));
  }
}

void MainWindow::OpenAddress(const QString& address) {
  // StrictMode makes a malformed address invalid instead of repairing it, so it ends in the
  // message below.
  const QUrl url(address, QUrl::StrictMode);
  if (!OpensInTheDesktop(url)) {
    Message(QStringLiteral("无法打开网址：") + address);
  } else if (url.isLocalFile()) {
    OpenLocalPath(this, url.toLocalFile(), LocalKind::kPage);
  } else if (!Desktop::Current().OpenUrl(url)) {
    Message(OpenAddressFailureText(address));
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
  // An empty folder means nothing was picked, and the save path stays as it is.
  if (!folder.isEmpty()) {
    core_.OnSaveFolderPicked(FromQString(folder));
  }
}

void MainWindow::OnNotice() {
  // Timer and flag are settled before the message, because a message box can run an event loop in
  // which another tick would come back here.
  noticeTimer_.stop();
  if (noticeShown_) {
    return;
  }
  noticeShown_ = true;
  if (core_.TakeStartUpNotice(QStringLiteral(TARNWICK_VERSION).toStdU16String())) {
    Message(ToQString(ExpandLineMarkers(kStartUpNotice)));
  }
}

void MainWindow::Message(const QString& text) {
  Desktop::Current().ShowMessage(this, MessageKind::kStandard, text);
}

void MainWindow::ShowRunFailures(std::vector<FailedPicture> failed) {
  failures_ = std::move(failed);
  // Tests failures_ because failed has just been moved from. An empty list makes the status line
  // plain text again.
  controls_.As<StatusLine>(ctl::kStatus)->SetClickable(!failures_.empty(), kFailedHint);
}

void MainWindow::OpenFailures() {
  if (!failures_.empty()) {
    FailedPicturesDialog(failures_, this).exec();
  }
}

// Gathers pages, then files, then pictures. A page has only an address and a file only a path, so
// the other field stays empty; a picture has both and is listed only in the failed state.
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
    if (picture.state == PictureState::kFailed) {
      failed.push_back({ToQString(picture.address), ToQString(result.PathOf(picture)),
                        ToQString(picture.reason)});
    }
  }
  return failed;
}

void MainWindow::OnJobFinished() {
  core_.OnJobFinished();
  // The job thread has been joined: its result stands still.
  ShowRunFailures(FailuresOfLastRun());
  emit jobFinished();
  // Completes the close that done() put off, with the result kept from that call. Calling
  // QDialog::done directly passes by the checks in the override.
  if (closing_ && !core_.JobActive()) {
    QDialog::done(closeResult_);
  }
}

// The close button and Escape reach this through reject(). Without a job the window closes at
// once. With one, the first call asks it to stop and leaves the window open until OnJobFinished;
// further calls in the meantime do nothing.
void MainWindow::done(int result) {
  // The form is remembered at the first attempt only, before the closing status is written into
  // the window.
  if (!closing_) {
    core_.RememberForm();
  }
  if (!core_.JobActive()) {
    QDialog::done(result);
    return;
  }
  if (closing_) {
    return;
  }
  closing_ = true;
  closeResult_ = result;
  // Comes before the stop request, so that what the job reports on its way out does not hold up
  // the closing.
  window_.SuppressMessages();
  core_.RequestStop();
  SetWidgetText(controls_[ctl::kStatus], kClosingStatus);
  // A box the job is waiting on closes, so that the job can go on to its end.
  for (QDialog* box : findChildren<QDialog*>()) {
    // findChildren also finds hidden dialogs and those nested deeper; only the ones on the screen
    // are rejected.
    if (box->isVisible()) {
      box->reject();
    }
  }
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
  // Escape ends the program only while no run goes on: a run is stopped with its button.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && core_.JobActive()) {
    // Accepting the key without acting keeps it from QDialog, which would call reject() and so
    // begin closing the window.
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void MainWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!shown_) {
    shown_ = true;
    FitToScreen(barHeight_);  // the screen it was put on
    // A zero timer fires from the event loop after this show event has been handled, so held
    // messages do not open in the middle of it.
    QTimer::singleShot(0, this, [this] { window_.ReleaseMessages(); });
  }
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  const QMimeData* mime = event->mimeData();
  // Only the first address counts: a drag that starts with a local file is accepted, and any
  // further ones are ignored.
  if (mime != nullptr && mime->hasUrls() && !mime->urls().isEmpty() &&
      mime->urls().first().isLocalFile()) {
    event->acceptProposedAction();
    return;
  }
  QDialog::dragEnterEvent(event);
}

void MainWindow::dropEvent(QDropEvent* event) {
  const QMimeData* mime = event->mimeData();
  // The same test as in dragEnterEvent, made again because first() needs a list that is not empty.
  if (mime != nullptr && mime->hasUrls() && !mime->urls().isEmpty() &&
      mime->urls().first().isLocalFile()) {
    core_.OnDrop(FromQString(mime->urls().first().toLocalFile()));
    event->acceptProposedAction();
    return;
  }
  QDialog::dropEvent(event);
}

}  // namespace tarnwick
