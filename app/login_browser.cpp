#include "app/login_browser.h"

#include <QMessageBox>

#include "app/browser_environment.h"
#include "app/cookie_file.h"
#include "app/dlg_web_open.h"
#include "app/widget_window.h"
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
  {
    CDlgWebOpen dialog(parent);
    dialog.startUrl = ToQString(FromUtf8(config.homeUrl));
    dialog.exec();
  }
  if (!SaveCookieFile(workFolder)) {
    ShowWarning(parent, CookieSaveFailedText(CookieFilePath(workFolder)));
  }
  return true;
}

}  // namespace tarnwick
