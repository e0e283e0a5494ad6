/*
 * Shows web pages in a view that uses the caller's profile and signs in to the proxy with the
 * credentials of the network setting.
 */
#include "app/explorer1.h"

#include <QAuthenticator>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include "net/network.h"
#include "net/proxy_setting.h"

namespace tarnwick {

CExplorer1::CExplorer1(QWebEngineProfile* profile, const NetworkSession& network, QWidget* parent,
                       const QRect& rect, int id)
    : QWebEngineView(parent), network_(network), id_(id) {
  // The page belongs to the view, and the profile must outlive it.
  setPage(new QWebEnginePage(profile, this));
  setGeometry(rect);
  connect(page(), &QWebEnginePage::proxyAuthenticationRequired, this,
          &CExplorer1::AnswerProxySignIn);
}

void CExplorer1::Navigate(const QString& address) {
  load(QUrl::fromUserInput(address));
}

// The proxy's user name and password come from the setting, as the client sends them.
void CExplorer1::AnswerProxySignIn(const QUrl&, QAuthenticator* authenticator, const QString&) {
  ProxyAddress address;
  const ProxySetting setting = network_.Proxy();
  // Answers once per view: a second request means the proxy refused these credentials, and
  // repeating them could go on endlessly.
  if (proxySignIns_ > 0 || !setting.usable || !ParseProxyAddress(setting.text, address) ||
      address.user.empty()) {
    return;  // an untouched authenticator cancels the request
  }
  ++proxySignIns_;
  authenticator->setUser(QString::fromStdString(address.user));
  authenticator->setPassword(QString::fromStdString(address.password));
}

}  // namespace tarnwick
