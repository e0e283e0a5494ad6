#pragma once

#include <QNetworkCookie>
#include <QObject>
#include <QUrl>
#include <functional>
#include <set>
#include <string>
#include <tuple>

#include "net/cookie_store.h"

class QWebEngineCookieStore;

namespace tarnwick {

// A browser cookie as the client keeps it (domain ".example.com" becomes example.com with
// includeSubdomains; a session cookie gets expires 0). False for a cookie the client's store
// cannot hold (no domain, or a path that does not start with "/").
bool FromBrowserCookie(const QNetworkCookie& browserCookie, Cookie& cookie);

// The client's cookie for the browser, with the address it is set for: a host-only cookie
// carries no domain of its own (the address names the host), a secure one an https address.
QNetworkCookie ToBrowserCookie(const Cookie& cookie);
QUrl BrowserCookieOrigin(const Cookie& cookie);

// Makes one browser profile's cookies and the client's cookie store one: every cookie the
// browser gets, changes or removes (HttpOnly ones included) reaches the store at once, and
// FillBrowser hands the store's cookies to the browser. Lives on the GUI thread; the store may be
// used by any thread meanwhile. A change the client makes while the browser is open reaches the
// browser at its next FillBrowser (the next time the login dialog opens).
class BrowserCookieBridge : public QObject {
  Q_OBJECT

 public:
  // browserCookies belongs to a profile that must outlive the bridge or Detach.
  BrowserCookieBridge(QWebEngineCookieStore* browserCookies, CookieStore& store,
                      QObject* parent = nullptr);

  // How long FillBrowser waits for the browser to confirm the cookies it was handed.
  static constexpr int kFillLimitMs = 3000;

  // Hands every cookie of the store to the browser; done runs (on the GUI thread, once) when
  // the browser has taken them all, or after kFillLimitMs for cookies it refused.
  void FillBrowser(std::function<void()> done);

  // Stops following the browser: its later changes (such as a profile being torn down) no
  // longer reach the store.
  void Detach();

 private:
  using Key = std::tuple<std::string, std::string, std::string>;  // domain, path, name

  void OnAdded(const QNetworkCookie& browserCookie);
  void OnRemoved(const QNetworkCookie& browserCookie);
  void FinishFill();

  QWebEngineCookieStore* browserCookies_;
  CookieStore& store_;
  std::set<Key> filling_;  // handed to the browser, not yet confirmed
  std::function<void()> fillDone_;
};

}  // namespace tarnwick
