#include "app/login_browser.h"

#include <QMessageBox>

#include "app/browser_environment.h"
#include "app/cookie_file.h"
#include "app/login_dialog.h"
#include "app/main_window.h"
#include "app/widget_window.h"
#include "job/download_job_runner.h"
#include "net/proxy_setting.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

void ShowWarning(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Tarnwick"), text, QMessageBox::Ok, parent);
  box.exec();
}

}  // namespace

QString CookieSaveFailedText(const std::u16string& path) {
  return QStringLiteral("无法保存 Cookie 文件：") + ToQString(path);
}

bool OpenLoginBrowser(QWidget* parent, const AppConfig& config, const std::u16string& workFolder) {
  const QString problem = BrowserStartProblem();
  if (!problem.isEmpty()) {
    ShowWarning(parent, problem);
    return false;
  }
  if (!CurrentProxy().usable) {
    ShowWarning(parent, ToQString(kMsgUnusableProxy));
    return false;
  }
  SetClientUserAgent(ToQString(UserAgentFor(config)));
  {
    LoginDialog dialog(parent);
    dialog.startUrl = ToQString(FromUtf8(config.homeUrl));
    dialog.exec();
  }
  if (!SaveCookieFile(workFolder)) {
    ShowWarning(parent, CookieSaveFailedText(CookieFilePath(workFolder)));
  }
  return true;
}

void ConnectLoginBrowser(MainWindow& window) {
  MainWindowCore& core = window.Core();
  const AppConfig config = core.Host().Config();
  if (!ApplyProxySetting(config.proxy)) {
    ShowWarning(&window, ToQString(kMsgUnusableProxy));
  }
  if (!LoadCookieFile(core.WorkingFolder())) {
    ShowWarning(&window, QStringLiteral("无法读取 Cookie 文件：") +
                             ToQString(CookieFilePath(core.WorkingFolder())));
  }
  window.SetLoginHandler([&window](const QString&) {
    OpenLoginBrowser(&window, window.Core().Host().Config(), window.Core().WorkingFolder());
  });
  // The window closes only once its run has ended, so no transfer changes the store any more.
  QObject::connect(&window, &QDialog::finished, &window, [&window] {
    const std::u16string& folder = window.Core().WorkingFolder();
    if (!SaveCookieFile(folder)) {
      ShowWarning(nullptr, CookieSaveFailedText(CookieFilePath(folder)));
    }
  });
}

}  // namespace tarnwick
