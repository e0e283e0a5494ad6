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

const DialogTemplate& MainWindowTemplate();      // 102, CTarnwickDlg
const DialogTemplate& AboutTemplate();           // 100, CAboutDlg
const DialogTemplate& FileNameTemplate();        // 130, CDlgSaveSet
const DialogTemplate& DownloadParamsTemplate();  // 131, CDlgDownSet
const DialogTemplate& MessageBoxTemplate();      // 132, CMyMessageBox
const DialogTemplate& AddNameTemplate();         // 134, CDlgAddName

}  // namespace tarnwick
