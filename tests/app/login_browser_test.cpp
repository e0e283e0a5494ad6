// The login browser against a loopback site with a sign-in form: what the user signs in to in the
// browser goes with the client's requests, and the other way round.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QtTest/QtTest>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "app/browser_cookies.h"
#include "app/browser_environment.h"
#include "app/login_browser.h"
#include "app/login_browser_view.h"
#include "app/login_dialog.h"
#include "app/main_window.h"
#include "app/widget_window.h"
#include "download/download_job.h"
#include "job/cookie_file.h"
#include "job/job_request.h"
#include "job/run_job.h"
#include "net/cookie_store.h"
#include "net/http_fetcher.h"
#include "net/network.h"
#include "net/proxy_setting.h"
#include "tests/app/window_fixture.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_dir.h"
#include "text/unicode.h"
#include "window/control_ids.h"
#include "window/menu_ids.h"

using namespace tarnwick;
using test::HttpTestServer;
using test::TempDir;
using test::TestRequest;
using test::TestResponse;

namespace {

// Waits for pages, generous for a loaded two-core machine.
constexpr int kPageWaitMs = 30000;

const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "members only";

// The value of the cookie name in a Cookie header; empty when absent.
std::string CookieValue(const std::string& header, const std::string& name) {
  std::size_t at = 0;
  while (at < header.size()) {
    std::size_t end = header.find(';', at);
    if (end == std::string::npos) {
      end = header.size();
    }
    std::string part = header.substr(at, end - at);
    part.erase(0, part.find_first_not_of(' '));
    if (part.starts_with(name + "=")) {
      return part.substr(name.size() + 1);
    }
    at = end + 1;
  }
  return {};
}

// A site whose pictures are for signed-in members: a sign-in form posts to /signin, which sets
// an HttpOnly session cookie; /renew replaces it, /logout removes it. Served under its own
// address, or (when proxyOf is given) in absolute form as a proxy receives it.
class MembersSite {
 public:
  explicit MembersSite(HttpTestServer& server, const std::string& prefix = "")
      : server_(server), prefix_(prefix) {
    Route("/login", [](const TestRequest&, TestResponse& response) {
      response.body =
          "<html><head><title>Sign in</title></head><body>"
          "<form method=\"post\" action=\"/signin\">"
          "<input id=\"user\" name=\"user\"><input id=\"pass\" name=\"pass\" type=\"password\">"
          "<input type=\"submit\" value=\"go\"></form></body></html>";
    });
    Route("/signin", [this](const TestRequest& request, TestResponse& response) {
      if (request.method != "POST" || request.body != "user=alice&pass=s3cret") {
        response.status = 403;
        response.body = "<title>Refused</title>";
        return;
      }
      response.headers.emplace_back("Set-Cookie", "sid=" + NewToken() + "; Path=/; HttpOnly");
      response.body = "<title>Welcome</title><p>signed in</p>";
    });
    Route("/renew", [this](const TestRequest& request, TestResponse& response) {
      if (!SignedIn(request)) {
        response.status = 403;
        return;
      }
      Revoke(request);
      response.headers.emplace_back("Set-Cookie", "sid=" + NewToken() + "; Path=/; HttpOnly");
      response.body = "<title>Renewed</title>";
    });
    Route("/logout", [this](const TestRequest& request, TestResponse& response) {
      Revoke(request);
      response.headers.emplace_back("Set-Cookie", "sid=; Path=/; Max-Age=0; HttpOnly");
      response.body = "<title>Signed out</title>";
    });
    Route("/home", [this](const TestRequest& request, TestResponse& response) {
      response.body = SignedIn(request) ? "<title>Home alice</title>" : "<title>Home guest</title>";
    });
    Route("/album1.html", [](const TestRequest&, TestResponse& response) {
      response.body = "<html><title>Members</title><img src=\"pics/a.jpg\"></html>";
    });
    Route("/pics/a.jpg", [this](const TestRequest& request, TestResponse& response) {
      if (!SignedIn(request)) {
        response.status = 403;
        response.body = "members only";
        return;
      }
      response.contentType = "image/jpeg";
      response.body = kJpeg;
    });
  }

  std::string Url(const std::string& path) const {
    return prefix_.empty() ? server_.Url(path) : prefix_ + path;
  }
  QString QUrlText(const std::string& path) const { return QString::fromStdString(Url(path)); }

  // The session cookies the requests for path carried, oldest first.
  std::vector<std::string> SentSessions(const std::string& path) const {
    std::vector<std::string> sent;
    for (const TestRequest& request : server_.Requests()) {
      if (request.path == prefix_ + path) {
        sent.push_back(CookieValue(request.Header("Cookie"), "sid"));
      }
    }
    return sent;
  }

 private:
  void Route(const std::string& path, test::TestHandler handler) {
    server_.Route(prefix_ + path, std::move(handler));
  }

  std::string NewToken() {
    std::lock_guard lock(mutex_);
    const std::string token = "t" + std::to_string(++tokens_);
    valid_.insert(token);
    return token;
  }
  bool SignedIn(const TestRequest& request) {
    std::lock_guard lock(mutex_);
    return valid_.count(CookieValue(request.Header("Cookie"), "sid")) > 0;
  }
  void Revoke(const TestRequest& request) {
    std::lock_guard lock(mutex_);
    valid_.erase(CookieValue(request.Header("Cookie"), "sid"));
  }

  HttpTestServer& server_;
  std::string prefix_;
  std::mutex mutex_;
  int tokens_ = 0;
  std::set<std::string> valid_;
};

// Runs the event loop until the condition holds (checked every few milliseconds) or the time is
// up. Unlike QTest::qWaitFor, which sleeps between rounds of events, the loop waits for events,
// so the browser's many small steps on the GUI thread are not slowed down.
template <typename Condition>
bool WaitFor(Condition condition, int limitMs = kPageWaitMs) {
  if (condition()) {
    return true;
  }
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (condition()) {
      loop.quit();
    }
  });
  poll.start(5);
  QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
  loop.exec();
  return condition();
}

// Waits until the browser shows a page with this title.
bool WaitForTitle(LoginBrowserView* browser, const QString& title) {
  return WaitFor([&] { return browser->title() == title; });
}

// An environment variable set for a while, then put back as it was.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value)
      : name_(name), wasSet_(qEnvironmentVariableIsSet(name)), saved_(qgetenv(name)) {
    qputenv(name, value);
  }
  ~ScopedVariable() {
    if (wasSet_) {
      qputenv(name_, saved_);
    } else {
      qunsetenv(name_);
    }
  }

 private:
  const char* name_;
  bool wasSet_;
  QByteArray saved_;
};

// Closes the next modal message box and keeps its text.
class MessageCloser {
 public:
  MessageCloser() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        text_ = box->text();
        box->accept();
      }
    });
    timer_.start(20);
  }
  QString Text() const { return text_; }

 private:
  QTimer timer_;
  QString text_;
};

}  // namespace

class LoginBrowserTest : public QObject {
  Q_OBJECT

 public:
  // network: the program's session, the one every test's browser and fetches use; the browser's
  // profile lasts as long as the program, as the window's does.
  explicit LoginBrowserTest(NetworkSession& network) : network_(network), browser_(network) {}

 private:
  // The store's session cookie, or none.
  bool StoredSession(Cookie& session) const {
    for (const Cookie& cookie : network_.Cookies().Cookies()) {
      if (cookie.name == "sid") {
        session = cookie;
        return true;
      }
    }
    return false;
  }

  std::string StoredSessionValue() const {
    Cookie session;
    return StoredSession(session) ? session.value : std::string();
  }

  // One fetch as a picture worker makes it.
  bool FetchPicture(const std::string& url) {
    HttpRequest request(FromUtf8(url), u"", 10000);
    request.retryDelaySec = 0;
    HttpFetcher fetcher;
    return Fetch(network_, request, fetcher);
  }

  // A shown login dialog on the site's address.
  std::unique_ptr<LoginDialog> Open(const QString& address) {
    auto dialog = std::make_unique<LoginDialog>(browser_);
    dialog->startUrl = address;
    dialog->show();
    return dialog;
  }

  // Signs in through the browser by script, as a user would by hand, and closes the dialog.
  bool SignIn(MembersSite& site) {
    auto dialog = Open(site.QUrlText("/login"));
    if (!WaitForTitle(dialog->Browser(), QStringLiteral("Sign in"))) {
      return false;
    }
    dialog->Browser()->page()->runJavaScript(
        QStringLiteral("document.getElementById('user').value = 'alice';"
                       "document.getElementById('pass').value = 's3cret';"
                       "document.forms[0].submit();"));
    if (!WaitForTitle(dialog->Browser(), QStringLiteral("Welcome"))) {
      return false;
    }
    // The cookie arrives with the response; the store has it at once.
    return WaitFor([this] { return !StoredSessionValue().empty(); });
  }

 private slots:
  void init() { network_.Cookies().Clear(); }
  void cleanup() { network_.CloseIdleConnections(); }

  // Qt WebEngine ends the program when its parts are missing, so the check comes first and
  // says what is missing; nothing else is affected.
  void missingBrowserIsReportedAndNothingStarts() {
    TempDir dir;
    QString problem;
    QString shown;
    bool opened = true;
    {
      ScopedVariable process("QTWEBENGINEPROCESS_PATH", "/nonexistent/QtWebEngineProcess");
      problem = BrowserStartProblem();
      MessageCloser closer;
      opened = OpenLoginBrowser(nullptr, browser_, AppConfig{}, FromUtf8(dir.Slashed()));
      shown = closer.Text();
    }
    QVERIFY(problem.contains(QStringLiteral("/nonexistent/QtWebEngineProcess")));
    QVERIFY(problem.startsWith(QStringLiteral("无法打开登录浏览器")));
    QCOMPARE(shown, problem);
    QVERIFY(!opened);
    QVERIFY(!std::filesystem::exists(dir.path() / "cookies.txt"));
    QVERIFY2(BrowserStartProblem().isEmpty(), qPrintable(BrowserStartProblem()));
    QString noResources;
    {
      ScopedVariable resources("QTWEBENGINE_RESOURCES_PATH", "/nonexistent");
      noResources = BrowserStartProblem();
    }
    QVERIFY(noResources.contains(QStringLiteral("/nonexistent/qtwebengine_resources.pak")));
    if (geteuid() == 0) {
      QCOMPARE(qgetenv("QTWEBENGINE_DISABLE_SANDBOX"), QByteArray("1"));
    }
  }

  // Signed in through the browser, the job's picture downloads; without it, it does not.
  void signInInTheBrowserLetsTheJobDownload() {
    HttpTestServer server;
    MembersSite site(server);
    TempDir dir;
    JobObserver observer;
    JobRequest request;
    request.network = &network_;
    request.startFolder = FromUtf8(dir.Slashed());
    request.rules.range.pageUrl = FromUtf8(site.Url("/album(*).html"));
    request.rules.range.rangeFrom = 1;
    request.rules.range.rangeTo = 1;
    request.rules.range.wildcardWidth = 0;
    request.saveFolder = FromUtf8(dir.Slashed() + "save");
    request.rules.kstart = u"src=\"";
    request.rules.kend = u"\"";
    const std::filesystem::path picture = dir.path() / "save" / "Members" / "1.jpg";

    RunJob(request, observer);
    QVERIFY(!std::filesystem::exists(picture));
    QCOMPARE(site.SentSessions("/pics/a.jpg"), std::vector<std::string>{""});

    QVERIFY(SignIn(site));
    Cookie session;
    QVERIFY(StoredSession(session));
    QVERIFY(session.httpOnly);
    QCOMPARE(session.domain, std::string("127.0.0.1"));
    QCOMPARE(session.value, std::string("t1"));
    // The browser sent the client's User-Agent.
    for (const TestRequest& sent : server.Requests()) {
      if (sent.path == "/login" || sent.path == "/signin") {
        QCOMPARE(sent.Header("User-Agent"), ToUtf8(kUserAgent));
      }
    }
    QCOMPARE(StoredSessionValue(), std::string("t1"));  // closing the browser removed nothing

    RunJob(request, observer);
    QCOMPARE(test::ReadFileBytes(picture), kJpeg);
    QCOMPARE(site.SentSessions("/pics/a.jpg"), (std::vector<std::string>{"", "t1"}));
  }

  // A cookie the site changes or removes in the browser is changed or gone for the client too.
  void changesAndRemovalsInTheBrowserReachTheClient() {
    HttpTestServer server;
    MembersSite site(server);
    QVERIFY(SignIn(site));
    const std::string picture = site.Url("/pics/a.jpg");

    auto dialog = Open(site.QUrlText("/renew"));
    QVERIFY(WaitForTitle(dialog->Browser(), QStringLiteral("Renewed")));
    QVERIFY(WaitFor([this] { return StoredSessionValue() == "t2"; }));
    QVERIFY(FetchPicture(picture));

    dialog->Browser()->Navigate(site.QUrlText("/logout"));
    QVERIFY(WaitForTitle(dialog->Browser(), QStringLiteral("Signed out")));
    QVERIFY(WaitFor([this] { return StoredSessionValue().empty(); }));
    dialog.reset();
    QVERIFY(!FetchPicture(picture));
    QCOMPARE(site.SentSessions("/pics/a.jpg"), (std::vector<std::string>{"t2", ""}));
  }

  // The browser keeps what a site stores in it from one dialog to the next (one profile for the
  // program, off the record: in memory only); its cookies start from the client's store every
  // time.
  void browserStateOutlastsTheDialog() {
    HttpTestServer server;
    MembersSite site(server);
    QWebEngineProfile* profile = browser_.Profile();
    QVERIFY(profile->isOffTheRecord());
    const auto runScript = [](LoginDialog& dialog, const QString& script) {
      QVariant answer;
      bool done = false;
      dialog.Browser()->page()->runJavaScript(script, [&](const QVariant& value) {
        answer = value;
        done = true;
      });
      WaitFor([&] { return done; });
      return answer.toString();
    };
    {
      auto dialog = Open(site.QUrlText("/home"));
      QVERIFY(WaitForTitle(dialog->Browser(), QStringLiteral("Home guest")));
      QCOMPARE(runScript(*dialog, QStringLiteral("localStorage.setItem('kept', 'yes'); "
                                                 "localStorage.getItem('kept')")),
               QStringLiteral("yes"));
    }
    Cookie added;
    added.domain = "127.0.0.1";
    added.name = "fromClient";
    added.value = "1";
    network_.Cookies().Add(added);
    auto dialog = Open(site.QUrlText("/home"));
    QVERIFY(WaitForTitle(dialog->Browser(), QStringLiteral("Home guest")));
    QCOMPARE(dialog->Browser()->page()->profile(), profile);
    QCOMPARE(runScript(*dialog, QStringLiteral("localStorage.getItem('kept')")),
             QStringLiteral("yes"));
    QCOMPARE(CookieValue(server.Requests().back().Header("Cookie"), "fromClient"),
             std::string("1"));
  }

  // The store is what lasts: saved to the cookie file and loaded again it signs the client in,
  // and the browser starts from it; what the site removes through the client is gone for the
  // browser too.
  void cookieFileCarriesTheSignInAcrossARestart() {
    HttpTestServer server;
    MembersSite site(server);
    TempDir dir;
    const std::u16string folder = FromUtf8(dir.Slashed());
    const std::string picture = site.Url("/pics/a.jpg");
    QVERIFY(SignIn(site));

    QVERIFY(SaveCookieFile(network_.Cookies(), folder).written);
    const std::filesystem::path file = dir.path() / "cookies.txt";
    struct stat info {};
    QCOMPARE(stat(file.c_str(), &info), 0);
    QCOMPARE(info.st_mode & 0777, 0600u);
    QVERIFY(test::ReadFileBytes(file).find("#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t0\tsid\tt1") !=
            std::string::npos);

    network_.Cookies().Clear();  // the program ends
    QVERIFY(!FetchPicture(picture));
    QVERIFY(LoadCookieFile(network_.Cookies(), folder).state ==
            CookieFileResult::State::kDone);  // and starts again
    QVERIFY(FetchPicture(picture));
    {
      auto dialog = Open(site.QUrlText("/home"));
      QVERIFY(WaitForTitle(dialog->Browser(), QStringLiteral("Home alice")));
    }

    // Signed out by a response to the client: the next browser starts signed out.
    HttpRequest logout(FromUtf8(site.Url("/logout")), u"", 10000);
    HttpFetcher fetcher;
    QVERIFY(Fetch(network_, logout, fetcher));
    QVERIFY(StoredSessionValue().empty());
    {
      auto dialog = Open(site.QUrlText("/home"));
      QVERIFY(WaitForTitle(dialog->Browser(), QStringLiteral("Home guest")));
    }
    QCOMPARE(site.SentSessions("/pics/a.jpg"), (std::vector<std::string>{"", "t1"}));

    // A missing file is no error; an unreadable one is, says why, and is not written over.
    TempDir empty;
    const std::u16string emptyFolder = FromUtf8(empty.Slashed());
    QVERIFY(LoadCookieFile(network_.Cookies(), emptyFolder).state ==
            CookieFileResult::State::kMissing);
    QVERIFY(CookieFileWarning(emptyFolder, LoadCookieFile(network_.Cookies(), emptyFolder), false)
                .empty());
    std::filesystem::create_directory(empty.path() / "cookies.txt");
    const CookieFileResult unread = LoadCookieFile(network_.Cookies(), emptyFolder);
    QVERIFY(!unread.Ok());
    QCOMPARE(ToQString(CookieFileWarning(emptyFolder, unread, false)),
             QStringLiteral("无法读取 Cookie 文件：") + ToQString(CookieFilePath(emptyFolder)) +
                 QStringLiteral("（不是普通文件）"));
    Cookie more;
    more.domain = "127.0.0.1";
    more.name = "more";
    network_.Cookies().Add(more);
    const CookieFileResult unsaved = SaveCookieFile(network_.Cookies(), emptyFolder);
    QVERIFY(!unsaved.Ok());
    QVERIFY(ToQString(CookieFileWarning(emptyFolder, unsaved, true))
                .startsWith(QStringLiteral("无法保存 Cookie 文件：")));
    QVERIFY(std::filesystem::is_directory(empty.path() / "cookies.txt"));
  }

  // Cookies cross between the two forms unchanged, host-only and domain ones alike.
  void cookiesKeepTheirKindBetweenStoreAndBrowser() {
    struct Case {
      Cookie cookie;
      const char* origin;
    };
    Cookie host;
    host.domain = "127.0.0.1";
    host.name = "a";
    host.value = "1";
    Cookie domain;
    domain.domain = "example.test";
    domain.includeSubdomains = true;
    domain.path = "/members";
    domain.secure = true;
    domain.httpOnly = true;
    domain.expires = 4102444800;  // 2100-01-01
    domain.name = "b";
    domain.value = "2";
    for (const Case& c : {Case{host, "http://127.0.0.1/"}, Case{domain, "https://example.test/"}}) {
      const QNetworkCookie browserCookie = ToBrowserCookie(c.cookie);
      QCOMPARE(BrowserCookieOrigin(c.cookie).toString(), QString::fromLatin1(c.origin));
      QCOMPARE(browserCookie.domain().isEmpty(), !c.cookie.includeSubdomains);
      // The browser reports a host-only cookie with its host as domain.
      QNetworkCookie reported = browserCookie;
      if (!c.cookie.includeSubdomains) {
        reported.setDomain(QString::fromStdString(c.cookie.domain));
      }
      Cookie back;
      QVERIFY(FromBrowserCookie(reported, back));
      QCOMPARE(ToNetscapeLine(back), ToNetscapeLine(c.cookie));
    }
  }

  // The open rule: the start address is loaded and shown; without one the clipboard's text is
  // shown and nothing loads; Enter in the address box opens what it holds.
  void startAddressClipboardAndEnter() {
    HttpTestServer server;
    MembersSite site(server);
    {
      auto dialog = Open(site.QUrlText("/home"));
      QCOMPARE(dialog->AddressBox()->text(), site.QUrlText("/home"));
      QVERIFY(WaitForTitle(dialog->Browser(), QStringLiteral("Home guest")));
      QCOMPARE(dialog->Browser()->url().toString(), site.QUrlText("/home"));
    }
    server.ClearRequests();

    QGuiApplication::clipboard()->setText(QStringLiteral("剪贴板 http://clip.example.test/"));
    auto dialog = Open(QString());
    QCOMPARE(dialog->AddressBox()->text(), QStringLiteral("剪贴板 http://clip.example.test/"));
    WaitFor([] { return false; }, 300);  // time for a load that must not happen
    QVERIFY(dialog->Browser()->url().isEmpty());
    // (The icon of the page before may still be asked for: the browser outlives its dialog.)
    std::string seen;
    for (const TestRequest& request : server.Requests()) {
      if (request.path != "/favicon.ico") {
        seen += request.path + " ";
      }
    }
    QVERIFY2(seen.empty(), seen.c_str());

    dialog->AddressBox()->clear();
    dialog->activateWindow();
    dialog->AddressBox()->setFocus();
    QTest::keyClicks(dialog->AddressBox(), site.QUrlText("/login"));
    QTest::keyClick(dialog->AddressBox(), Qt::Key_Return);
    QVERIFY(WaitForTitle(dialog->Browser(), QStringLiteral("Sign in")));
    // Without a scheme the address is taken as a browser's address bar takes it.
    dialog->AddressBox()->setText(
        QString::fromStdString(site.Url("/home").substr(std::string("http://").size())));
    dialog->OpenButton()->click();
    QVERIFY(WaitForTitle(dialog->Browser(), QStringLiteral("Home guest")));
  }

  // The size rule, with the dialog 100 pixels wider and taller: the browser grows by as much
  // from a fixed top-left corner, the button keeps its size and follows the right edge, the
  // address box stretches to 5 pixels before it.
  void sizeRuleFollowsTheRightAndBottomEdges() {
    LoginDialog dialog(browser_);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QWidget* browser = dialog.Browser();
    QWidget* open = dialog.OpenButton();
    QWidget* address = dialog.AddressBox();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("登录成功后手动关闭对话框"));
    QVERIFY(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);
    QVERIFY(dialog.OpenButton()->isDefault());
    const auto checkEdges = [&] {
      QCOMPARE(browser->x() + browser->width(), dialog.width());
      QCOMPARE(browser->y() + browser->height(), dialog.height());
      QCOMPARE(open->x() + open->width(), dialog.width());
      QCOMPARE(address->x() + address->width(), open->x() - 5);
    };
    checkEdges();
    QCOMPARE(browser->x(), 0);
    QVERIFY(browser->y() > address->y() + address->height() - 1);

    const QRect browserBefore = browser->geometry();
    const QRect openBefore = open->geometry();
    const QRect addressBefore = address->geometry();
    dialog.resize(dialog.width() + 100, dialog.height() + 100);
    QTRY_COMPARE(browser->width(), browserBefore.width() + 100);
    QCOMPARE(browser->height(), browserBefore.height() + 100);
    QCOMPARE(browser->pos(), browserBefore.topLeft());
    QCOMPARE(open->geometry(), openBefore.translated(100, 0));
    QCOMPARE(address->geometry(), addressBefore.adjusted(0, 0, 100, 0));
    checkEdges();
  }

  // A page process that dies leaves the dialog working: the user is told, and "打开" loads the
  // page again in a new process.
  void pageProcessCrashIsReportedAndRecovers() {
    HttpTestServer server;
    MembersSite site(server);
    auto dialog = Open(site.QUrlText("/home"));
    QVERIFY(WaitForTitle(dialog->Browser(), QStringLiteral("Home guest")));
    QWebEnginePage* page = dialog->Browser()->page();
    QVERIFY(WaitFor([&] { return page->renderProcessPid() > 0; }));
    QCOMPARE(kill(static_cast<pid_t>(page->renderProcessPid()), SIGKILL), 0);
    QVERIFY(WaitFor([&] { return dialog->CrashMessage() != nullptr; }));
    QCOMPARE(dialog->CrashMessage()->text(), LoginDialog::CrashText());
    QCOMPARE(dialog->CrashMessage()->windowTitle(), QStringLiteral("Tarnwick"));
    dialog->CrashMessage()->accept();

    server.ClearRequests();
    dialog->AddressBox()->setText(site.QUrlText("/login"));
    dialog->OpenButton()->click();
    QVERIFY(WaitForTitle(dialog->Browser(), QStringLiteral("Sign in")));
  }

  // Enter in the page belongs to the page (it submits the sign-in form), not to "打开".
  void enterInThePageStaysInThePage() {
    HttpTestServer server;
    MembersSite site(server);
    auto dialog = Open(site.QUrlText("/login"));
    QVERIFY(WaitForTitle(dialog->Browser(), QStringLiteral("Sign in")));
    dialog->AddressBox()->setText(site.QUrlText("/home"));
    dialog->activateWindow();
    QWidget* page = dialog->Browser()->focusProxy();
    QVERIFY(page != nullptr);
    page->setFocus();
    const auto focusOn = [&](const QString& script, const QString& expected) {
      bool done = false;
      dialog->Browser()->page()->runJavaScript(
          script + QStringLiteral("; document.activeElement.id"),
          [&](const QVariant& id) { done = id.toString() == expected; });
      return WaitFor([&] { return done; });
    };
    // On the page itself the page does nothing with Enter; the dialog must not either.
    QVERIFY(focusOn(QStringLiteral("document.activeElement.blur()"), QString()));
    QTest::keyClick(page, Qt::Key_Return);
    WaitFor([] { return false; }, 500);  // time for a wrong load
    QCOMPARE(dialog->Browser()->title(), QStringLiteral("Sign in"));
    // In the form, Enter submits it.
    QVERIFY(
        focusOn(QStringLiteral("document.getElementById('user').focus()"), QStringLiteral("user")));
    QTest::keyClick(page, Qt::Key_Return);
    QVERIFY(WaitForTitle(dialog->Browser(), QStringLiteral("Refused")));
    QCOMPARE(server.RequestCount("/home"), 0u);
  }

  // The program gives the main window its login browser: the cookie file of the working folder
  // is read at start, "自定义登录" is enabled, and the file is written when the window closes.
  void mainWindowGetsTheBrowserAndItsCookieFile() {
    test::WindowFixture f;
    test::WriteFileBytes(f.Path("cookies.txt"),
                         "127.0.0.1\tFALSE\t/\tFALSE\t0\tkept\tfrom-last-time\n");
    MainWindow& window = f.Start();
    QVERIFY(!window.MenuItem(menu::kCustomLogin)->isEnabled());
    ConnectLoginBrowser(window);
    QVERIFY(window.MenuItem(menu::kCustomLogin)->isEnabled());
    QCOMPARE(window.findChildren<LoginBrowserProfile*>().size(), 1);
    CookieStore& cookies = window.Core().Network().Cookies();
    QCOMPARE(cookies.Lines().size(), size_t{1});
    Cookie added;
    added.domain = "127.0.0.1";
    added.name = "sid";
    added.value = "new";
    cookies.Add(added);
    window.close();
    QTRY_VERIFY(!window.isVisible());
    const std::string saved = test::ReadFileBytes(f.Path("cookies.txt"));
    QVERIFY2(saved.find("\tkept\tfrom-last-time") != std::string::npos, saved.c_str());
    QVERIFY2(saved.find("\tsid\tnew") != std::string::npos, saved.c_str());
  }

  // OpenLoginBrowser runs the dialog modally and saves the cookie file when it closes.
  void menuCommandSavesTheCookieFileAfterTheSignIn() {
    HttpTestServer server;
    MembersSite site(server);
    TempDir dir;
    AppConfig config;
    config.homeUrl = site.Url("/login");
    bool signedIn = false;
    QTimer driver;
    connect(&driver, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<LoginDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) {
        return;
      }
      if (dialog->Browser()->title() == QStringLiteral("Sign in") && !signedIn) {
        signedIn = true;
        dialog->Browser()->page()->runJavaScript(
            QStringLiteral("document.getElementById('user').value = 'alice';"
                           "document.getElementById('pass').value = 's3cret';"
                           "document.forms[0].submit();"));
      } else if (!StoredSessionValue().empty()) {
        dialog->close();
      }
    });
    driver.start(20);
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, [] {
      if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->close();
      }
    });
    limit.start(kPageWaitMs);
    QVERIFY(OpenLoginBrowser(nullptr, browser_, config, FromUtf8(dir.Slashed())));
    QVERIFY(limit.isActive());  // closed by the sign-in, not by the time limit
    QVERIFY(test::ReadFileBytes(dir.path() / "cookies.txt").find("\tsid\tt1") != std::string::npos);
  }

  // A proxy of tarnwick.ini carries the browser's requests as it does the client's, with its
  // sign-in; an unusable one keeps the browser shut.
  void proxySettingAppliesToTheBrowserAndTheClient() {
    HttpTestServer proxy;
    MembersSite site(proxy, "http://members.tarnwick.invalid");
    std::atomic<int> refused{0};
    const std::string credentials = "Basic bWU6cHc=";  // me:pw
    proxy.Route("http://members.tarnwick.invalid/gate",
                [&](const TestRequest& request, TestResponse& response) {
                  if (request.Header("Proxy-Authorization") != credentials) {
                    ++refused;
                    response.status = 407;
                    response.headers.emplace_back("Proxy-Authenticate", "Basic realm=\"gate\"");
                    return;
                  }
                  response.body = "<title>Past the gate</title>";
                });
    // The browser's profile began with another setting: the next dialog starts a new one, whose
    // first request already goes through the proxy.
    const QPointer<QWebEngineProfile> before(browser_.Profile());
    QVERIFY(ApplyProxySetting(network_, "http://me:pw@127.0.0.1:" + std::to_string(proxy.Port())));
    {
      auto dialog = Open(site.QUrlText("/gate"));
      QVERIFY(WaitForTitle(dialog->Browser(), QStringLiteral("Past the gate")));
      QCOMPARE(refused.load(), 1);
      QVERIFY(before.isNull());
    }
    QVERIFY(SignIn(site));
    Cookie session;
    QVERIFY(StoredSession(session));
    QCOMPARE(session.domain, std::string("members.tarnwick.invalid"));
    QVERIFY(FetchPicture(site.Url("/pics/a.jpg")));
    QCOMPARE(site.SentSessions("/pics/a.jpg"), std::vector<std::string>{"t1"});

    TempDir dir;
    QVERIFY(!ApplyProxySetting(network_, "socks4://127.0.0.1:1080"));
    QString shown;
    {
      MessageCloser closer;
      QVERIFY(!OpenLoginBrowser(nullptr, browser_, AppConfig{}, FromUtf8(dir.Slashed())));
      shown = closer.Text();
    }
    QCOMPARE(shown, ToQString(kMsgUnusableProxy));
    QVERIFY(!FetchPicture(site.Url("/pics/a.jpg")));
    QVERIFY(ApplyProxySetting(network_, ""));
  }

 private:
  NetworkSession& network_;
  LoginBrowserProfile browser_;
};

int main(int argc, char** argv) {
  PrepareBrowserEnvironment();
  // The loopback sites are reached directly.
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    unsetenv(name);
  }
  setenv("no_proxy", "*", 1);
  NetworkSession network;
  if (!network.Ready()) {
    return 1;
  }
  QApplication app(argc, argv);
  LoginBrowserTest test(network);
  return QTest::qExec(&test, argc, argv);
}

#include "login_browser_test.moc"
