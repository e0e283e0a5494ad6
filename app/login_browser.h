#pragma once

#include <QString>
#include <string>

#include "settings/app_config.h"

class QWidget;

namespace tarnwick {

// The menu command "自定义登录": shows the login browser modally over parent, starting at the
// configured home page (config.homeUrl; empty: the address box gets the clipboard text), and
// when it has closed saves the cookie store to the cookie file of workFolder (SaveCookieFile of
// app/cookie_file.h). When the browser cannot start here, or the proxy setting is unusable, it
// shows why instead and answers false; the rest of the program is not affected. GUI thread.
bool OpenLoginBrowser(QWidget* parent, const AppConfig& config, const std::u16string& workFolder);

class MainWindow;

// Gives the main window its login browser, after its start-up: applies the proxy setting to the
// client and the browser, loads the cookie file of the working folder, makes "自定义登录" open
// the browser, and saves the cookie file when the window closes. Each failure is shown (with its
// reason), as are cookies the limits dropped; a cookie file that cannot be read is not used.
void ConnectLoginBrowser(MainWindow& window);

}  // namespace tarnwick
