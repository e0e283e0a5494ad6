#pragma once

#include <QNetworkCookie>
#include <QObject>
#include <QUrl>
#include <functional>
#include <map>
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
// FillBrowser makes the browser's cookies the store's. Lives on the GUI thread, as long as the
// profile; the store may be used by any thread meanwhile. A change the client makes while the
// browser is open reaches the browser at its next FillBrowser (the next time the login dialog
// opens).
class BrowserCookieBridge : public QObject {
  Q_OBJECT

 public:
  // browserCookies belongs to a profile that must outlive the bridge or Detach.
  BrowserCookieBridge(QWebEngineCookieStore* browserCookies, CookieStore& store,
                      QObject* parent = nullptr);

  // How long FillBrowser waits for the browser to confirm the cookies it was handed.
  static constexpr int kFillLimitMs = 3000;

  // Makes the browser's cookies those of the store: hands it every cookie of the store it does
  // not hold as it is, and removes from it those the store no longer has (the client's responses
  // removed them, or the store was emptied). done runs (on the GUI thread, once) when the browser
  // has confirmed it all, or after kFillLimitMs for what it refused; a later FillBrowser drops
  // the done of one still running.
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
  std::map<Key, Cookie> inBrowser_;  // what the browser has, as it last said
  std::set<Key> filling_;            // handed to the browser, not yet confirmed
  std::set<Key> removing_;           // removed from the browser, not yet confirmed
  std::function<void()> fillDone_;
  int fills_ = 0;  // FillBrowser calls so far
};

}  // namespace tarnwick
