/*
 * Builds the login dialog and manages the engine profile that outlives it. The profile and its
 * cookie bridge are made together on first use and released together; dialogs_ counts the dialogs
 * using them, and a changed proxy setting replaces the pair only when that count is zero. A dialog
 * takes the profile in its constructor, hands the store's cookies to the browser when first shown,
 * and only then loads the start address. Its destructor deletes the page before it lowers the
 * count.
 */
#include "app/login_dialog.h"

#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <algorithm>

#include "app/browser_cookies.h"
#include "app/browser_environment.h"
#include "app/login_browser_view.h"
#include "app/widget_window.h"

namespace tarnwick {
namespace {

// The gap between the address box and the open button once the dialog is resized.
constexpr int kAddressGap = 5;

// The text on the clipboard, as the main window reads it at start.
QString ReadClipboardText() {
  const QClipboard* clipboard = QGuiApplication::clipboard();
  return clipboard == nullptr ? QString() : clipboard->text();
}

}  // namespace

LoginBrowserProfile::LoginBrowserProfile(NetworkSession& network, QObject* parent)
    : QObject(parent), network_(network) {}

LoginBrowserProfile::~LoginBrowserProfile() {
  Release();
}

void LoginBrowserProfile::Release() {
  // The profile's end is no removal of cookies.
  if (cookieBridge_ != nullptr) {
    // The bridge goes before the profile because it was built on the profile's cookieStore(),
    // which ends with the profile.
    cookieBridge_->Detach();
    delete cookieBridge_;
    cookieBridge_ = nullptr;
  }
  delete profile_;
  profile_ = nullptr;
}

QWebEngineProfile* LoginBrowserProfile::Profile() {
  const std::string proxy = network_.Proxy().text;
  // With one dialog open a changed proxy leaves the old profile in place, since a page still uses
  // it; the first call after the count is back at 0 makes a new one.
  if (profile_ != nullptr && proxy != proxy_ && dialogs_ == 0) {
    Release();
  }
  if (profile_ == nullptr) {
    // A profile without a storage name keeps nothing on disk: the cookie store is what lasts.
    profile_ = new QWebEngineProfile();
    cookieBridge_ = new BrowserCookieBridge(profile_->cookieStore(), network_.Cookies(), this);
    proxy_ = proxy;
  }
  return profile_;
}

BrowserCookieBridge& LoginBrowserProfile::Cookies() {
  // Called for its effect: it makes the bridge if there is none and may replace an outdated one,
  // so a reference from an earlier call can be stale once no dialog is open.
  Profile();
  return *cookieBridge_;
}

LoginDialog::LoginDialog(LoginBrowserProfile& browser, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      owner_(browser) {
  const DialogTemplate& dialog = LoginDialogTemplate();
  setWindowTitle(ToQString(dialog.caption));
  const QFont templateFont = TemplateFont(dialog, font().family());
  const DialogControls controls = BuildDialog(this, dialog, templateFont, false);
  label_ = qobject_cast<QLabel*>(controls.statics.front());
  address_ = controls.As<QLineEdit>(login_dialog::kAddress);
  open_ = controls.As<QPushButton>(login_dialog::kOpen);
  const DialogUnits units = DialogUnitsOf(templateFont);
  connect(open_, &QPushButton::clicked, this, &LoginDialog::OnOpen);

  QWebEngineProfile* profile = browser.Profile();
  // Counted before Cookies() below, which calls Profile() again: with the count above zero that
  // call cannot replace the profile just taken.
  ++browser.dialogs_;
  // The profile is kept between dialogs, so the user agent is set anew for each.
  profile->setHttpUserAgent(ClientUserAgent());
  cookieBridge_ = &browser.Cookies();
  browser_ = new LoginBrowserView(profile, browser.Network(), this,
                                  units.Rect(login_dialog::kBrowserX, login_dialog::kBrowserY,
                                             login_dialog::kBrowserCx, login_dialog::kBrowserCy),
                                  login_dialog::kBrowser);
  connect(browser_->page(), &QWebEnginePage::renderProcessTerminated, this,
          [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
            OnPageProcessEnded(static_cast<int>(status));
          });
  address_->setFocus();
}

LoginDialog::~LoginDialog() {
  delete browser_;  // the page, before anything else of the dialog goes
  browser_ = nullptr;
  // At zero Profile() may delete the profile, so the count falls only after the page is gone.
  --owner_.dialogs_;
}

QString LoginDialog::CrashText() {
  return QStringLiteral(
      "登录浏览器的网页进程意外结束，页面无法显示。请点击“打开”重新载入；"
      "若仍不行，请关闭本窗口后再试。");
}

void LoginDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Show events can come again, for instance after the dialog was hidden; only the first one fills
  // the address box and the browser.
  if (initialised_) {
    return;
  }
  initialised_ = true;
  if (!startUrl.isEmpty()) {
    address_->setText(startUrl);
    // Copied now, so typing in the box while the cookies are on their way does not change what is
    // loaded.
    const QString address = address_->text();
    // The first page goes out once the browser holds the store's cookies (and the dialog is
    // still there: the profile outlives it).
    const QPointer<LoginDialog> dialog(this);
    cookieBridge_->FillBrowser([dialog, address] {
      if (dialog != nullptr && dialog->browser_ != nullptr) {
        dialog->browser_->Navigate(address);
      }
    });
  } else {
    address_->setText(ReadClipboardText());
    cookieBridge_->FillBrowser({});
  }
}

void LoginDialog::OnOpen() {
  browser_->Navigate(address_->text());
}

void LoginDialog::OnPageProcessEnded(int status) {
  // crashMessage_ becomes null by itself when the box is deleted on closing. Further crashes while
  // it is open add no second box, but a later one is reported again.
  if (status == QWebEnginePage::NormalTerminationStatus || crashMessage_ != nullptr) {
    return;
  }
  auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Tarnwick"), CrashText(),
                              QMessageBox::Ok, this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  crashMessage_ = box;
  box->open();
}

void LoginDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // browser_ is null until the constructor has made it and again once the destructor has deleted
  // it.
  if (browser_ == nullptr) {
    return;
  }
  const int w = width();
  const int h = height();
  const QRect browser = browser_->geometry();
  browser_->setGeometry(browser.x(), browser.y(), std::max(0, w - browser.x()),
                        std::max(0, h - browser.y()));
  QRect open = open_->geometry();
  // The button keeps to the right edge and the address box takes what is left. At width 800 a
  // button 75 wide moves to x = 725, and an address box at x = 50 becomes 725 - 5 - 50 = 670 wide.
  open.moveLeft(w - open.width());
  open_->setGeometry(open);
  const QRect address = address_->geometry();
  address_->setGeometry(address.x(), address.y(), std::max(0, open.x() - kAddressGap - address.x()),
                        address.height());
}

// Enter in a page belongs to the page (a sign-in form), not to the default button.
void LoginDialog::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  QWidget* focus = focusWidget();
  // The focus may be on a child widget inside the view rather than on the view itself, hence the
  // ancestor test.
  if (enter && focus != nullptr && browser_ != nullptr &&
      (focus == browser_ || browser_->isAncestorOf(focus))) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace tarnwick
