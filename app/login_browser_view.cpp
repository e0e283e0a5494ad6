/*
 * Shows web pages in a profile that the caller supplies and answers a proxy's sign-in request from
 * the session's proxy setting, which is read at the time of the request.
 */
#include "app/login_browser_view.h"

#include <QAuthenticator>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include "net/network.h"
#include "net/proxy_setting.h"

namespace tarnwick {

LoginBrowserView::LoginBrowserView(QWebEngineProfile* profile, const NetworkSession& network,
                                   QWidget* parent, const QRect& rect, int id)
    : QWebEngineView(parent), network_(network), id_(id) {
  // The view is the page's parent, so deleting the view also deletes the page; that has to happen
  // before the profile goes.
  setPage(new QWebEnginePage(profile, this));
  setGeometry(rect);
  connect(page(), &QWebEnginePage::proxyAuthenticationRequired, this,
          &LoginBrowserView::AnswerProxySignIn);
}

void LoginBrowserView::Navigate(const QString& address) {
  load(QUrl::fromUserInput(address));
}

// The proxy's user name and password come from the setting, as the client sends them.
void LoginBrowserView::AnswerProxySignIn(const QUrl&, QAuthenticator* authenticator,
                                         const QString&) {
  ProxyAddress address;
  const ProxySetting setting = network_.Proxy();
  // Once proxySignIns_ is 1 a further request is cancelled; otherwise a refused password would be
  // sent again and again.
  if (proxySignIns_ > 0 || !setting.usable || !ParseProxyAddress(setting.text, address) ||
      address.user.empty()) {
    return;  // an untouched authenticator cancels the request
  }
  ++proxySignIns_;
  authenticator->setUser(QString::fromStdString(address.user));
  authenticator->setPassword(QString::fromStdString(address.password));
}

}  // namespace tarnwick
