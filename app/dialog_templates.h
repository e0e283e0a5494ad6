#pragma once

#include "app/dialog_template.h"

// The dialog templates of the window, one table each.
namespace tarnwick {

// Control IDs of the small dialogs (those of the settings dialogs are in settings/option_rules.h,
// those of the main window in extract/control_ids.h).
namespace add_rule_set {
inline constexpr int kName = 1021;
inline constexpr int kOk = 1023;
}  // namespace add_rule_set
namespace notice_box {
inline constexpr int kText = 1020;
inline constexpr int kOk = 1;
}  // namespace notice_box
namespace about {
inline constexpr int kVersion = 1026;
inline constexpr int kOk = 1;
}  // namespace about
namespace login_dialog {
inline constexpr int kTemplate = 133;
inline constexpr int kAddress = 1001;  // the address box
inline constexpr int kBrowser = 1025;
inline constexpr int kOpen = 1026;  // "打开", the default button
// Where the browser stands, in dialog units: below the address row, to the corner.
inline constexpr int kBrowserX = 0;
inline constexpr int kBrowserY = 17;
inline constexpr int kBrowserCx = 470;
inline constexpr int kBrowserCy = 364;
}  // namespace login_dialog

const DialogTemplate& MainWindowTemplate();        // 102, MainWindow
const DialogTemplate& AboutTemplate();             // 100, AboutDialog
const DialogTemplate& FileNameSettingsTemplate();  // 130, FileNameSettingsDialog
const DialogTemplate& DownloadSettingsTemplate();  // 131, DownloadSettingsDialog
const DialogTemplate& NoticeBoxTemplate();         // 132, NoticeBox
const DialogTemplate& LoginDialogTemplate();       // 133, LoginDialog (the browser placed apart)
const DialogTemplate& AddRuleSetTemplate();        // 134, AddRuleSetDialog
const DialogTemplate& DaemonSettingsTemplate();    // 135, DaemonSettingsDialog

}  // namespace tarnwick
