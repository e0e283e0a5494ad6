#pragma once

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QString>

#include "app/dialog_templates.h"
#include "net/network.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QWebEngineProfile;

namespace tarnwick {

class BrowserCookieBridge;
class LoginBrowserView;

// The login browser: an address box, an open button and an embedded browser in which the user
// signs in to a site by hand and then closes the dialog. The browser runs in a profile of its
// own that keeps nothing on disk; its cookies and the cookie store of the client's network session
// are one (see BrowserCookieBridge), so the sign-in goes with the client's later requests, and a
// proxy's sign-in is that of the session's proxy setting. GUI thread only.
// Qt WebEngine must be able to start (BrowserStartProblem() empty) before one is made.
class LoginDialog : public QDialog {
  Q_OBJECT

 public:
  // network must outlive the dialog.
  explicit LoginDialog(NetworkSession& network, QWidget* parent = nullptr);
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

  QWebEngineProfile* profile_ = nullptr;  // outlives browser_, deleted after it
  BrowserCookieBridge* cookieBridge_ = nullptr;
  QLabel* label_ = nullptr;
  QLineEdit* address_ = nullptr;
  QPushButton* open_ = nullptr;
  LoginBrowserView* browser_ = nullptr;
  QPointer<QMessageBox> crashMessage_;
  bool initialised_ = false;
};

}  // namespace tarnwick
