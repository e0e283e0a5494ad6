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
  fillDone_ = std::move(done);
  for (const Cookie& cookie : store_.Cookies()) {
    filling_.insert({cookie.domain, cookie.path, cookie.name});
    browserCookies_->setCookie(ToBrowserCookie(cookie), BrowserCookieOrigin(cookie));
  }
  if (filling_.empty()) {
    QTimer::singleShot(0, this, &BrowserCookieBridge::FinishFill);
  } else {
    QTimer::singleShot(kFillLimitMs, this, &BrowserCookieBridge::FinishFill);
  }
}

void BrowserCookieBridge::Detach() {
  disconnect(browserCookies_, nullptr, this, nullptr);
}

void BrowserCookieBridge::OnAdded(const QNetworkCookie& browserCookie) {
  Cookie cookie;
  if (!FromBrowserCookie(browserCookie, cookie)) {
    return;
  }
  store_.Add(cookie);
  if (!filling_.empty() && filling_.erase({cookie.domain, cookie.path, cookie.name}) > 0 &&
      filling_.empty()) {
    FinishFill();
  }
}

void BrowserCookieBridge::OnRemoved(const QNetworkCookie& browserCookie) {
  Cookie cookie;
  if (!FromBrowserCookie(browserCookie, cookie)) {
    return;
  }
  cookie.expires = kLongAgo;
  store_.Add(cookie);
}

void BrowserCookieBridge::FinishFill() {
  filling_.clear();
  if (fillDone_) {
    std::function<void()> done = std::move(fillDone_);
    fillDone_ = nullptr;
    done();
  }
}

}  // namespace tarnwick
