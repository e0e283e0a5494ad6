#pragma once

#include "app/dialog_template.h"

// The dialog templates of the window, one table each.
namespace tarnwick {

// Control IDs of the small dialogs (those of the settings dialogs are in settings/option_rules.h,
// those of the main window in extract/control_ids.h).
namespace addname {
inline constexpr int kName = 1021;
inline constexpr int kOk = 1023;
}  // namespace addname
namespace msgbox {
inline constexpr int kText = 1020;
inline constexpr int kOk = 1;
}  // namespace msgbox
namespace about {
inline constexpr int kVersion = 1026;
inline constexpr int kOk = 1;
}  // namespace about
namespace web_open {
inline constexpr int kTemplate = 133;
inline constexpr int kAddress = 1001;  // the address box
inline constexpr int kBrowser = 1025;
inline constexpr int kOpen = 1026;  // "打开", the default button
// Where the browser stands, in dialog units: below the address row, to the corner.
inline constexpr int kBrowserX = 0;
inline constexpr int kBrowserY = 17;
inline constexpr int kBrowserCx = 470;
inline constexpr int kBrowserCy = 364;
}  // namespace web_open

const DialogTemplate& MainWindowTemplate();      // 102, CTarnwickDlg
const DialogTemplate& AboutTemplate();           // 100, CAboutDlg
const DialogTemplate& FileNameTemplate();        // 130, CDlgSaveSet
const DialogTemplate& DownloadParamsTemplate();  // 131, CDlgDownSet
const DialogTemplate& MessageBoxTemplate();      // 132, CMyMessageBox
const DialogTemplate& LoginBrowserTemplate();    // 133, CDlgWebOpen (the browser placed apart)
const DialogTemplate& AddNameTemplate();         // 134, CDlgAddName

}  // namespace tarnwick
