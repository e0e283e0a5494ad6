#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "job/working_folder.h"

// The steps of the main window's start-up that need no widget and that tarnwick-cli does not
// take: the notice, the address taken from the clipboard, the pictures folder and the save path
// (the working folder and the rule database in it: job/working_folder.h).
namespace tarnwick {

// The notice shown once, about three seconds after the window opened ("[n]" marks a line break).
inline constexpr char16_t kStartUpNotice[] =
    u"欢迎使用 Tarnwick 网页图片批量下载工具。[n][n]"
    u"填写网址、选择类型和保存路径后，按“下载”即可；一组编号相同的网页可以用 (*) 和“网页范围”"
    u"一次下载。[n]请只下载你有权保存的图片，并遵守各网站的使用规定。";

// Every "[n]" of text as a line feed.
std::u16string ExpandLineMarkers(std::u16string_view text);

// The page address the clipboard's text gives: the text without white space at both ends, when
// that is 1 to 199 characters long; nothing otherwise.
std::optional<std::u16string> AddressFromClipboard(std::u16string_view clipboard);

// Reads the places from the process: ReadProgramPlaces and the output of
// "xdg-user-dir PICTURES" (run without a shell; nothing when it is missing).
StartUpPlaces ReadStartUpPlaces();
// The pictures folder "xdg-user-dir PICTURES" names, or nothing when it printed none, a relative
// path, or the home folder itself (what it prints when no pictures folder is set up).
std::u16string PicturesFolderFrom(std::u16string_view xdgOutput, std::u16string_view home);

// What "xdg-user-dir PICTURES" prints (at most 4 KB), or empty when it cannot run.
std::u16string RunXdgUserDirPictures();

// The text the save-path box starts with: the current folder, unless it is the home folder or
// not writable; then the pictures folder, or else the home folder's "Pictures".
std::u16string ChooseSavePath(const StartUpPlaces& places);

}  // namespace tarnwick
