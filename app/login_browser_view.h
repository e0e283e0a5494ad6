#pragma once

#include <QRect>
#include <QString>
#include <QWebEngineView>

class QWebEngineProfile;

namespace tarnwick {

class NetworkSession;

// The embedded web browser of the login dialog: a Qt WebEngine view on a page of its own in a
// given profile. GUI thread only.
class LoginBrowserView : public QWebEngineView {
  Q_OBJECT

 public:
  // Creates the browser as control id of parent, at rect (pixels), on a new page of profile;
  // a proxy that asks for a sign-in gets the one of network's proxy setting. profile and
  // network must outlive the browser.
  LoginBrowserView(QWebEngineProfile* profile, const NetworkSession& network, QWidget* parent,
                   const QRect& rect, int id);

  // Loads address as the user typed it, the way a browser's address bar takes it (a missing
  // scheme means http). Whatever the address holds is passed on; errors show in the page.
  void Navigate(const QString& address);

  int ControlId() const { return id_; }

 private:
  void AnswerProxySignIn(const QUrl& requestUrl, QAuthenticator* authenticator,
                         const QString& proxyHost);

  const NetworkSession& network_;
  int id_;
  int proxySignIns_ = 0;  // answers given; a refused one is not tried again
};

}  // namespace tarnwick
