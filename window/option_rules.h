#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "settings/app_config.h"
#include "settings/name_settings.h"
#include "settings/settings.h"

// The rules behind the "<设置>" menu and the two settings dialogs, free of any GUI: the Qt window
// shows the controls and calls these on its own thread.
namespace tarnwick {

// The option bit of a menu command (32799, 32800, 32802, 32804, 32812); 0 for other commands.
uint16_t OptionBitForCommand(int commandId);

// The check mark of a menu item: set exactly when its option is on; nullopt for items that carry
// no option (left alone). Covers the "soft.dat" option items and the items of AppConfig.
std::optional<bool> CheckMarkFor(const AppSettings& settings, const AppConfig& config,
                                 int commandId);

// Flips the command's option bit and saves "soft.dat" of workingFolder. False, with nothing
// changed or written, when the command carries no option bit. A failed save is silent.
bool ToggleOption(AppSettings& settings, int commandId, const std::u16string& workingFolder);

// Flips aria2Only (menu::kAria2Only), sendReferer (menu::kSendReferer), skipExisting
// (menu::kSkipExisting), archive (menu::kSkipDownloaded), keepNonPictures
// (menu::kKeepNonPictures) or the use of the aria2 daemons (menu::kRpcHandoff, rpcEnabled; its
// mark is on only while daemons are named) and saves "tarnwick.ini" of workingFolder. False,
// nothing changed, for other commands.
bool ToggleConfigOption(AppConfig& config, int commandId, const std::u16string& workingFolder);

// Controls of the download-parameter dialog "设置" (DownloadSettingsDialog).
namespace download_settings {
inline constexpr int kMinSizeK = 1000;
inline constexpr int kMaxSizeK = 1001;
inline constexpr int kThreadCount = 1002;
inline constexpr int kTimeoutSec = 1003;
inline constexpr int kOk = 1023;
}  // namespace download_settings

inline constexpr char16_t kParamErrorMessage[] = u"参数错误";

// The texts of the four boxes.
struct DownloadParamTexts {
  std::u16string threadCount;
  std::u16string timeoutSec;
  std::u16string minSizeK;
  std::u16string maxSizeK;
};

// What the dialog shows on opening: each value as a decimal number.
DownloadParamTexts DownloadParamsForDialog(const AppSettings& settings);

// A box's text as a signed decimal number: leading white space skipped, an optional sign, then
// digits up to the first other character. No digits, or a value outside the 32-bit signed range,
// reads as 0.
int32_t ReadSignedNumber(std::u16string_view text);

// The "确 定" step: reads the boxes in the order thread count, time-out, minimum, maximum, stores
// each value cut to 16 bits (even when invalid), then answers an empty text when threadCount is
// 1..15 and timeoutSec at least 10 (the dialog closes with OK), else kParamErrorMessage (the
// dialog shows it and stays open).
std::u16string ApplyDownloadParams(AppSettings& settings, const DownloadParamTexts& texts);

// Controls of the file-name dialog "设置" (FileNameSettingsDialog).
namespace file_name_settings {
inline constexpr int kNamePrefix = 1000;
inline constexpr int kNameSuffix = 1001;
inline constexpr int kAlbumPrefix = 1002;
inline constexpr int kAlbumSuffix = 1003;
inline constexpr int kHelpLink = 1010;
inline constexpr int kNameBySequence = 1016;     // nameMode 0
inline constexpr int kNameBySequenceAlt = 1017;  // nameMode 1, shown disabled
inline constexpr int kNameByAddress = 1018;      // nameMode 2
inline constexpr int kAlbumByName = 1019;        // albumMode 0
inline constexpr int kAlbumNone = 1020;          // albumMode 1
inline constexpr int kNameFind = 1021;
inline constexpr int kNameReplace = 1022;
inline constexpr int kOk = 1023;
}  // namespace file_name_settings

// The radio button of each mode (0 for a mode without one), and the mode of each radio button
// (-1 for other IDs).
int NameModeRadio(int nameMode);
int AlbumModeRadio(int albumMode);
int NameModeOfRadio(int radioId);
int AlbumModeOfRadio(int radioId);

// Controls of the aria2 daemon dialog "aria2 守护进程设置" (DaemonSettingsDialog).
namespace daemon_settings {
inline constexpr int kDaemons = 1000;      // the addresses, separated by commas or lines
inline constexpr int kSecret = 1001;       // a password box: starts empty, never shows the secret
inline constexpr int kClearSecret = 1002;  // check box: forget the stored secret
inline constexpr int kFolderMap = 1003;    // LOCAL=REMOTE
inline constexpr int kInsecure = 1004;     // check box
inline constexpr int kOk = 1023;
}  // namespace daemon_settings

// What the daemon dialog shows on opening. The secret is never given to it: secretSet only says
// whether one is stored (the box then says so in its placeholder).
struct DaemonSettingsTexts {
  std::u16string daemons;  // one address a line
  bool secretSet = false;
  std::u16string folderMap;
  bool insecure = false;
};

// What the user entered: newSecret empty keeps the stored secret unless clearSecret.
struct DaemonSettingsInput {
  std::u16string daemons;  // addresses separated by commas, blanks or line breaks
  std::u16string newSecret;
  bool clearSecret = false;
  std::u16string folderMap;
  bool insecure = false;
};

inline constexpr char16_t kSecretStoredHint[] = u"（已设置，留空则不变）";

DaemonSettingsTexts DaemonSettingsForDialog(const AppConfig& config);

// The "确 定" step: answers the message to show, with config unchanged, for an address that is
// not http:// or https:// with a host, or a folder mapping that is not empty and not
// "/LOCAL=/REMOTE"; else stores the input (naming daemons turns their use on) and answers an
// empty text.
std::u16string ApplyDaemonSettings(AppConfig& config, const DaemonSettingsInput& input);

}  // namespace tarnwick
