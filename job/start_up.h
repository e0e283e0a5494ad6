#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The steps of the main window's start-up that need no widget: the address taken from the
// clipboard, the save path, the working folder and the rule database in it.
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

// The usage page that comes with the program ("使用说明" opens it when tarnwick.ini names no
// other), in the program's data folder beside "config.nrk".
inline constexpr char16_t kUsagePageFileName[] = u"usage.html";

// The places the start-up decides from, as the process finds them.
struct StartUpPlaces {
  std::u16string currentFolder;     // the working folder of the process, no trailing "/"
  std::u16string homeFolder;        // $HOME
  std::u16string configHome;        // $XDG_CONFIG_HOME when absolute, else $HOME/.config
  std::u16string picturesFolder;    // what "xdg-user-dir PICTURES" printed (may be empty)
  std::u16string shippedDatabase;   // the "config.nrk" that comes with the program (may be empty)
  std::u16string shippedUsagePage;  // the usage page that comes with the program (may be empty)
  bool currentFolderWritable = true;
};

// Reads the places from the process: getcwd, $HOME, $XDG_CONFIG_HOME, the output of
// "xdg-user-dir PICTURES" (run without a shell; nothing when it is missing) and the program's
// data folders.
StartUpPlaces ReadStartUpPlaces();
// The same without the pictures folder (left empty), so no program is run: what tarnwick-cli
// needs to find its working folder and shipped files.
StartUpPlaces ReadProgramPlaces();

// The folders where a program at exePath finds its shipped data, in this order: its own folder
// (the build tree), <exe dir>/../share/tarnwick (an install prefix, and the build tree's
// share/tarnwick), and the configured installation data folder.
std::vector<std::filesystem::path> ProgramDataDirs(const std::filesystem::path& exePath);

// The file called name that comes with a program at exePath: the first of ProgramDataDirs that
// holds a regular file of that name, so an installed program finds its files under
// <prefix>/share/tarnwick wherever the prefix is. Empty when none holds it.
std::u16string ShippedFilePath(std::u16string_view name, const std::filesystem::path& exePath);

// The pictures folder "xdg-user-dir PICTURES" names, or nothing when it printed none, a relative
// path, or the home folder itself (what it prints when no pictures folder is set up).
std::u16string PicturesFolderFrom(std::u16string_view xdgOutput, std::u16string_view home);

// What "xdg-user-dir PICTURES" prints (at most 4 KB), or empty when it cannot run.
std::u16string RunXdgUserDirPictures();

// The folder of "soft.dat", "tarnwick.ini" and the rule database, ending in "/": the current
// folder when it holds "soft.dat", "tarnwick.ini" or "config.nrk" (portable use, the development
// tree), otherwise configHome + "/tarnwick/". The window and tarnwick-cli both use it.
std::u16string ChooseWorkingFolder(const StartUpPlaces& places);

// Creates folder (with its missing parents, mode 0700) and, when it holds no "config.nrk",
// copies shippedDatabase into it (atomically, writable by the user). False when the folder
// cannot be made; a missing or unreadable shipped database is not copied and not an error here
// (opening the store reports it).
bool PrepareWorkingFolder(const std::u16string& folder, const std::u16string& shippedDatabase);

// The text the save-path box starts with: the current folder, unless it is the home folder or
// not writable; then the pictures folder, or else the home folder's "Pictures".
std::u16string ChooseSavePath(const StartUpPlaces& places);

// The rule database the window opens: databasePath of tarnwick.ini when set, else "config.nrk"
// of the working folder when it is there, else the shipped one (else the working folder's name,
// which then fails to open).
std::u16string ChooseDatabasePath(const std::u16string& configuredPath,
                                  const std::u16string& workingFolder,
                                  const std::u16string& shippedDatabase);

}  // namespace tarnwick
