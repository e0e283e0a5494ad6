#pragma once

#include <string>
#include <string_view>

#include "settings/app_config.h"

// What the main window's menu commands do, decided without any widget: the Qt window performs
// the answer (opens the dialog or the address, shows the text) on its own thread.
namespace tarnwick {

enum class MenuAction : uint8_t {
  kNothing,           // import/export items, the spacer, unknown commands
  kOpenAddress,       // text: the web address, for the desktop's default handler
  kShowMessage,       // text: shown in the standard box
  kAboutDialog,       // AboutDialog
  kDownloadSettings,  // DownloadSettingsDialog on the settings; saved after OK
  kFileNameSettings,  // FileNameSettingsDialog on the settings (radio integers 0 first); saved
                      // after OK
  kLoginBrowser,      // text: the address the login browser starts at
  kToggleOption,      // an item with a check mark: flip its option ("soft.dat" or
                      // "tarnwick.ini") and save
  kDaemonSettings,    // DaemonSettingsDialog on the configuration; saved after OK
};

struct MenuDecision {
  MenuAction action = MenuAction::kNothing;
  std::u16string text;
};

// The text of "<特殊功能定制>" when tarnwick.ini names none.
inline constexpr char16_t kDefaultCustomFeaturesText[] =
    u"Tarnwick 是一个开源项目。如果你需要定制特殊功能，请把需求（网站类型、要下载的内容、"
    u"希望的用法）整理好，通过“帮助”菜单中的“问题反馈”告诉我们。";

// The command handler's decision for commandId. "使用说明" opens usageUrl of tarnwick.ini, else
// the usage page that comes with the program (usagePage, a file path; empty when there is none)
// as a file:// address; "软件咨询" and "问题反馈" open their own addresses, else the one "使用说明"
// opens. An address item without an address does nothing (its menu item is
// disabled, see MenuItemEnabled).
MenuDecision DecideMenuCommand(int commandId, const AppConfig& config,
                               std::u16string_view usagePage = {});

// Whether the menu item can be chosen: the Help items that open an address only when they have
// one (as DecideMenuCommand finds it); "交给 aria2 守护进程下载" only while daemons are named; the
// import/export items and the spacer never; every other item always.
bool MenuItemEnabled(int commandId, const AppConfig& config, std::u16string_view usagePage = {});

// The file:// address of an absolute path: every byte of its UTF-8 form other than a letter, a
// digit, "-", ".", "_", "~" and "/" written as %XX.
std::u16string FileAddress(std::u16string_view path);

// A system-menu command opens the About dialog when its ID, low four bits cleared, is 16.
bool SystemCommandOpensAbout(int commandId);

}  // namespace tarnwick
