#pragma once

// Command IDs of the main window's menus, shared by the presenter layer's option rules and the Qt
// window.
namespace tarnwick::menu {

// The About item the window adds to its system menu (any ID 16..31 opens the About dialog).
inline constexpr int kSystemAbout = 16;

inline constexpr int kSpacer = 32771;              // thirteen blanks, disabled, in the menu bar
inline constexpr int kFeedback = 32772;            // "问题反馈"
inline constexpr int kEnquiry = 32773;             // "软件咨询"
inline constexpr int kCustomFeatures = 32774;      // "<特殊功能定制>"
inline constexpr int kVersionInfo = 32775;         // "版本信息"
inline constexpr int kDownloadParams = 32778;      // "下载参数设置"
inline constexpr int kFileNameSettings = 32779;    // "文件名设置"
inline constexpr int kCustomLogin = 32795;         // "自定义登录"
inline constexpr int kFixOrder = 32799;            // "修正图片顺序"
inline constexpr int kFixFormat = 32800;           // "修正图片格式"
inline constexpr int kThunderOnly = 32802;         // "只生成迅雷下载列表"
inline constexpr int kSourceNameFile = 32804;      // "生成图片原始名文件"
inline constexpr int kUsage = 32806;               // "使用说明"
inline constexpr int kExportDownloadFile = 32809;  // "导出下载文件" (no action)
inline constexpr int kExportThunderList = 32810;   // "导出迅雷下载列表" (no action)
inline constexpr int kImportDownloadFile = 32811;  // "导入下载文件并开始下载" (no action)
inline constexpr int kOpenFolder = 32812;          // "下载完成后打开保存路径"
// Items of the options kept in "tarnwick.ini" rather than in "soft.dat".
inline constexpr int kAria2Only = 32813;        // "只生成 aria2 下载列表"
inline constexpr int kSendReferer = 32814;      // "发送来源网址 (Referer)"
inline constexpr int kSkipExisting = 32815;     // "跳过已存在的文件"
inline constexpr int kRpcHandoff = 32816;       // "交给 aria2 守护进程下载" (rpcEnabled)
inline constexpr int kRpcSettings = 32817;      // "aria2 守护进程设置"
inline constexpr int kKeepNonPictures = 32818;  // "保留不是图片的文件"
inline constexpr int kSkipDownloaded =
    32819;  // "跳过已下载过的图片" (the archive of done pictures)

// The range the main window's command handler receives.
inline constexpr int kFirstCommand = kFeedback;
inline constexpr int kLastCommand = kSkipDownloaded;

}  // namespace tarnwick::menu
