/*
 * Translates cookies between the browser's form and the client's, and keeps the two stores in
 * step. Browser signals flow through OnAdded and OnRemoved into the client's store, while
 * FillBrowser works the other way by comparing that store with inBrowser_ and sending only the
 * differences. The same signals serve as confirmations: they empty filling_ and removing_, and
 * FinishFill runs the callback once both are empty or the time limit has passed.
 */
#include "app/browser_cookies.h"

#include <QDateTime>
#include <QTimer>
#include <QWebEngineCookieStore>
#include <algorithm>
#include <utility>

namespace tarnwick {
namespace {

// The time of a removal: an expired cookie makes the store drop the one with its key.
constexpr int64_t kLongAgo = 1;

std::string ToStd(const QByteArray& bytes) {
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace

bool FromBrowserCookie(const QNetworkCookie& browserCookie, Cookie& cookie) {
  // The result is built aside, so the caller's cookie is untouched when false is returned.
  Cookie out;
  QString domain = browserCookie.domain();
  if (domain.startsWith(u'.')) {
    out.includeSubdomains = true;
    domain.remove(0, 1);
  }
  out.domain = domain.toLower().toStdString();
  out.path = browserCookie.path().isEmpty() ? std::string("/") : browserCookie.path().toStdString();
  if (out.domain.empty() || out.path.front() != '/') {
    return false;
  }
  out.secure = browserCookie.isSecure();
  out.httpOnly = browserCookie.isHttpOnly();
  if (!browserCookie.isSessionCookie()) {
    // Zero stands for a session cookie, so a date at or before 1970 is raised to 1 and still
    // counts as expired instead of turning into a session cookie.
    out.expires = std::max<int64_t>(kLongAgo, browserCookie.expirationDate().toSecsSinceEpoch());
  }
  out.name = ToStd(browserCookie.name());
  out.value = ToStd(browserCookie.value());
  cookie = std::move(out);
  return true;
}

QNetworkCookie ToBrowserCookie(const Cookie& cookie) {
  QNetworkCookie browserCookie(QByteArray::fromStdString(cookie.name),
                               QByteArray::fromStdString(cookie.value));
  // Without a domain the cookie is host-only and takes its host from BrowserCookieOrigin, so the
  // two results must be passed to the browser together.
  if (cookie.includeSubdomains) {
    browserCookie.setDomain(u'.' + QString::fromStdString(cookie.domain));
  }
  browserCookie.setPath(QString::fromStdString(cookie.path));
  browserCookie.setSecure(cookie.secure);
  browserCookie.setHttpOnly(cookie.httpOnly);
  if (cookie.expires != 0) {
    browserCookie.setExpirationDate(QDateTime::fromSecsSinceEpoch(cookie.expires, Qt::UTC));
  }
  return browserCookie;
}

QUrl BrowserCookieOrigin(const Cookie& cookie) {
  QUrl origin;
  origin.setScheme(cookie.secure ? QStringLiteral("https") : QStringLiteral("http"));
  origin.setHost(QString::fromStdString(cookie.domain));
  origin.setPath(QStringLiteral("/"));
  return origin;
}

BrowserCookieBridge::BrowserCookieBridge(QWebEngineCookieStore* browserCookies, CookieStore& store,
                                         QObject* parent)
    : QObject(parent), browserCookies_(browserCookies), store_(store) {
  connect(browserCookies_, &QWebEngineCookieStore::cookieAdded, this,
          &BrowserCookieBridge::OnAdded);
  connect(browserCookies_, &QWebEngineCookieStore::cookieRemoved, this,
          &BrowserCookieBridge::OnRemoved);
}

void BrowserCookieBridge::FillBrowser(std::function<void()> done) {
  // Replacing the callback and both sets abandons a fill still under way.
  fillDone_ = std::move(done);
  filling_.clear();
  removing_.clear();
  std::set<Key> stored;
  for (const Cookie& cookie : store_.Cookies()) {
    const Key key{cookie.domain, cookie.path, cookie.name};
    stored.insert(key);
    const auto held = inBrowser_.find(key);
    if (held != inBrowser_.end() && ToNetscapeLine(held->second) == ToNetscapeLine(cookie)) {
      continue;  // the browser has it as it is
    }
    // The key is noted before the call, so that OnAdded can recognise the confirmation.
    filling_.insert(key);
    browserCookies_->setCookie(ToBrowserCookie(cookie), BrowserCookieOrigin(cookie));
  }
  for (const auto& [key, cookie] : inBrowser_) {
    if (stored.count(key) == 0) {
      removing_.insert(key);
      browserCookies_->deleteCookie(ToBrowserCookie(cookie), BrowserCookieOrigin(cookie));
    }
  }
  const int fill = ++fills_;
  // With nothing to wait for, the callback still runs from the event loop and not inside this
  // call. The number tells fills apart: when a second call raises fills_ to 2, the timer that
  // captured 1 does nothing. A timer that fires after its own fill was confirmed finds no callback
  // left.
  QTimer::singleShot(filling_.empty() && removing_.empty() ? 0 : kFillLimitMs, this, [this, fill] {
    if (fill == fills_) {
      FinishFill();
    }
  });
}

void BrowserCookieBridge::Detach() {
  // A fill still running gets no more confirmations after this and ends by its timer.
  disconnect(browserCookies_, nullptr, this, nullptr);
}

void BrowserCookieBridge::OnAdded(const QNetworkCookie& browserCookie) {
  Cookie cookie;
  if (!FromBrowserCookie(browserCookie, cookie)) {
    return;
  }
  const Key key{cookie.domain, cookie.path, cookie.name};
  inBrowser_[key] = cookie;
  store_.Add(cookie);
  // The erase count keeps a cookie that was not part of the fill from ending it. If one addition
  // and one removal are awaited, the first to arrive only shrinks its set and the second finishes
  // the fill.
  if (filling_.erase(key) > 0 && filling_.empty() && removing_.empty()) {
    FinishFill();
  }
}

void BrowserCookieBridge::OnRemoved(const QNetworkCookie& browserCookie) {
  Cookie cookie;
  if (!FromBrowserCookie(browserCookie, cookie)) {
    return;
  }
  const Key key{cookie.domain, cookie.path, cookie.name};
  inBrowser_.erase(key);
  if (removing_.erase(key) > 0) {
    // Removed by FillBrowser: the store has it no more.
    if (filling_.empty() && removing_.empty()) {
      FinishFill();
    }
    return;
  }
  // Passing this removal on would expire the store's own cookie while its replacement is still on
  // the way to the browser.
  if (filling_.count(key) > 0) {
    return;  // replaced by FillBrowser with the store's
  }
  cookie.expires = kLongAgo;
  store_.Add(cookie);
}

void BrowserCookieBridge::FinishFill() {
  filling_.clear();
  removing_.clear();
  if (fillDone_) {
    // The callback is taken out of the member before it runs, so it may call FillBrowser again
    // without its new callback being wiped here.
    std::function<void()> done = std::move(fillDone_);
    fillDone_ = nullptr;
    done();
  }
}

}  // namespace tarnwick
