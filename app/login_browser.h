#pragma once

#include <QString>
#include <string>

#include "settings/app_config.h"

class QWidget;

namespace tarnwick {

class LoginBrowserProfile;

// The menu command "自定义登录": shows the login browser modally over parent, in the profile of
// browser (what sites keep there lasts from one dialog to the next), starting at the configured
// home page (config.homeUrl; empty: the address box gets the clipboard text), with the cookies
// and the proxy of browser's network session, and when it has closed saves the session's cookie
// store to the cookie file of workFolder (SaveCookieFile of job/cookie_file.h). When the browser
// cannot start here, or the session's proxy setting is unusable, it shows why instead and
// answers false; the rest of the program is not affected. GUI thread.
bool OpenLoginBrowser(QWidget* parent, LoginBrowserProfile& browser, const AppConfig& config,
                      const std::u16string& workFolder);

class MainWindow;

// Gives the main window its login browser, after its start-up: applies the proxy setting to the
// window's network session (MainWindowCore::Network()) and the browser, loads the cookie file of
// the working folder into the session's cookie store, makes "自定义登录" open the browser (one
// LoginBrowserProfile, owned by the window, for all its dialogs), and saves the cookie file when
// the window closes. Each failure is shown (with its reason), as are cookies the limits dropped;
// a cookie file that cannot be read is not used.
void ConnectLoginBrowser(MainWindow& window);

}  // namespace tarnwick
