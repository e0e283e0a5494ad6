/*
 * Opens the login browser over the main window and keeps its cookies on file. ConnectLoginBrowser
 * sets this up for a window: it applies the proxy, fills the session's cookie store from the file
 * and installs the handler that calls OpenLoginBrowser. Both work on the one NetworkSession of the
 * window's core, so the dialog uses that session's cookies and proxy. The store is written back
 * after each dialog and again when the window finishes.
 */
#include "app/login_browser.h"

#include <QMessageBox>

#include "app/browser_environment.h"
#include "app/login_dialog.h"
#include "app/main_window.h"
#include "app/widget_window.h"
#include "job/cookie_file.h"
#include "job/run_job.h"
#include "net/network.h"
#include "net/proxy_setting.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

void ShowWarning(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Tarnwick"), text, QMessageBox::Ok, parent);
  box.exec();
}

// Shows what there is to tell of a cookie file just read or written.
void ShowCookieFileWarning(QWidget* parent, const std::u16string& folder,
                           const CookieFileResult& result, bool saving) {
  const std::u16string warning = CookieFileWarning(folder, result, saving);
  if (!warning.empty()) {
    ShowWarning(parent, ToQString(warning));
  }
}

}  // namespace

bool OpenLoginBrowser(QWidget* parent, LoginBrowserProfile& browser, const AppConfig& config,
                      const std::u16string& workFolder) {
  NetworkSession& network = browser.Network();
  // Both checks come before the dialog is built, because LoginDialog already asks for the engine's
  // profile in its constructor.
  const QString problem = BrowserStartProblem();
  if (!problem.isEmpty()) {
    ShowWarning(parent, problem);
    return false;
  }
  if (!network.Proxy().usable) {
    ShowWarning(parent, ToQString(kMsgUnusableProxy));
    return false;
  }
  // Set first, since the dialog's constructor reads ClientUserAgent() for the profile.
  SetClientUserAgent(ToQString(UserAgentFor(config)));
  {
    // The block destroys the dialog, and its page with it, before the cookie store is written
    // below.
    LoginDialog dialog(browser, parent);
    dialog.startUrl = ToQString(FromUtf8(config.homeUrl));
    dialog.exec();
  }
  ShowCookieFileWarning(parent, workFolder, SaveCookieFile(network.Cookies(), workFolder), true);
  return true;
}

void ConnectLoginBrowser(MainWindow& window) {
  MainWindowCore& core = window.Core();
  NetworkSession& network = core.Network();
  const AppConfig config = core.Config();
  if (!ApplyProxySetting(network, config.proxy)) {
    ShowWarning(&window, ToQString(kMsgUnusableProxy));
  }
  ShowCookieFileWarning(&window, core.WorkingFolder(),
                        LoadCookieFile(network.Cookies(), core.WorkingFolder()), false);
  // The browser's state lasts as long as the window: the program.
  auto* browser = new LoginBrowserProfile(network, &window);
  // The configuration is read at each call, so a changed home page counts for the next dialog. The
  // handler's own argument is not used.
  window.SetLoginHandler([&window, browser](const QString&) {
    OpenLoginBrowser(&window, *browser, window.Core().Config(), window.Core().WorkingFolder());
  });
  // The window closes only once its run has ended, so no transfer changes the store any more.
  QObject::connect(&window, &QDialog::finished, &window, [&window, &network] {
    // By the time finished is emitted the window is hidden, so the box gets no parent.
    const std::u16string& folder = window.Core().WorkingFolder();
    ShowCookieFileWarning(nullptr, folder, SaveCookieFile(network.Cookies(), folder), true);
  });
}

}  // namespace tarnwick
