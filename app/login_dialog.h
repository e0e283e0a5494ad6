#pragma once

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <string>

#include "app/dialog_templates.h"
#include "net/network.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QWebEngineProfile;

namespace tarnwick {

class BrowserCookieBridge;
class LoginBrowserView;

// What the login browser keeps from one dialog to the next, for the life of the object (the
// process: the main window owns it): a profile of its own that keeps nothing on disk, so its
// local storage, cache and cookies live in memory and end with it, and whose cookies and the
// cookie store of the client's network session are one (see BrowserCookieBridge); the store is
// what lasts (cookies.txt). A profile would send its first request after a change of the proxy
// setting the old way: when the session's setting has changed, the next dialog starts a new
// profile (from the store's cookies) instead. GUI thread only.
class LoginBrowserProfile : public QObject {
  Q_OBJECT

 public:
  // network must outlive the object.
  explicit LoginBrowserProfile(NetworkSession& network, QObject* parent = nullptr);
  ~LoginBrowserProfile() override;

  NetworkSession& Network() const { return network_; }
  // The profile, made at the first call (and again after a change of the proxy setting, when no
  // dialog is open): Qt WebEngine must be able to start by then (BrowserStartProblem() empty).
  QWebEngineProfile* Profile();
  // The bridge between the profile's cookies and the session's store (makes the profile too).
  BrowserCookieBridge& Cookies();

 private:
  friend class LoginDialog;
  void Release();

  NetworkSession& network_;
  QWebEngineProfile* profile_ = nullptr;  // deleted after every page of it
  BrowserCookieBridge* cookieBridge_ = nullptr;
  std::string proxy_;  // the session's proxy setting when the profile was made
  int dialogs_ = 0;    // LoginDialogs on the profile
};

// The login browser: an address box, an open button and an embedded browser in which the user
// signs in to a site by hand and then closes the dialog. The browser runs in the profile of
// browser (LoginBrowserProfile), so what a site keeps in it lasts from one dialog to the next;
// it starts from the cookies of the client's store, and the sign-in goes with the client's later
// requests; a proxy's sign-in is that of the session's proxy setting. GUI thread only.
// Qt WebEngine must be able to start (BrowserStartProblem() empty) before one is made.
class LoginDialog : public QDialog {
  Q_OBJECT

 public:
  // browser must outlive the dialog.
  explicit LoginDialog(LoginBrowserProfile& browser, QWidget* parent = nullptr);
  ~LoginDialog() override;

  // The address loaded when the dialog is first shown; empty: the address box gets the
  // clipboard text and nothing is loaded.
  QString startUrl;

  QLineEdit* AddressBox() const { return address_; }
  QPushButton* OpenButton() const { return open_; }
  LoginBrowserView* Browser() const { return browser_; }
  // The message about a page process that ended, while it is shown; null otherwise.
  QMessageBox* CrashMessage() const { return crashMessage_; }

  // Shown when the browser's page process ended abnormally.
  static QString CrashText();

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void OnOpen();
  void OnPageProcessEnded(int status);

  LoginBrowserProfile& owner_;                   // the profile the dialog's browser runs in
  BrowserCookieBridge* cookieBridge_ = nullptr;  // the profile's
  QLabel* label_ = nullptr;
  QLineEdit* address_ = nullptr;
  QPushButton* open_ = nullptr;
  LoginBrowserView* browser_ = nullptr;
  QPointer<QMessageBox> crashMessage_;
  bool initialised_ = false;
};

}  // namespace tarnwick
