#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Where a front end finds its files, for the window and tarnwick-cli alike: the places of the
// process, the program's shipped files, the working folder ("soft.dat", "tarnwick.ini" and the
// rule database) and the rule database in it.
namespace tarnwick {

// The usage page that comes with the program ("使用说明" opens it when tarnwick.ini names no
// other), in the program's data folder beside "config.nrk".
inline constexpr char16_t kUsagePageFileName[] = u"usage.html";

// The places a front end's start-up decides from, as the process finds them.
struct StartUpPlaces {
  std::u16string currentFolder;     // the working folder of the process, no trailing "/"
  std::u16string homeFolder;        // $HOME
  std::u16string configHome;        // $XDG_CONFIG_HOME when absolute, else $HOME/.config
  std::u16string picturesFolder;    // what "xdg-user-dir PICTURES" printed (may be empty)
  std::u16string shippedDatabase;   // the "config.nrk" that comes with the program (may be empty)
  std::u16string shippedUsagePage;  // the usage page that comes with the program (may be empty)
  bool currentFolderWritable = true;
};

// Reads the places from the process without the pictures folder (left empty), so no program is
// run: getcwd, $HOME, $XDG_CONFIG_HOME and the program's data folders. What tarnwick-cli needs
// to find its working folder and shipped files; the window adds the pictures folder
// (window/start_up.h ReadStartUpPlaces).
StartUpPlaces ReadProgramPlaces();

// The folders where a program at exePath finds its shipped data, in this order: its own folder
// (the build tree), <exe dir>/../share/tarnwick (an install prefix, and the build tree's
// share/tarnwick), and the configured installation data folder.
std::vector<std::filesystem::path> ProgramDataDirs(const std::filesystem::path& exePath);

// The file called name that comes with a program at exePath: the first of ProgramDataDirs that
// holds a regular file of that name, so an installed program finds its files under
// <prefix>/share/tarnwick wherever the prefix is. Empty when none holds it.
std::u16string ShippedFilePath(std::u16string_view name, const std::filesystem::path& exePath);

// The folder of "soft.dat", "tarnwick.ini" and the rule database, ending in "/": the current
// folder when it holds "soft.dat", "tarnwick.ini" or "config.nrk" (portable use, the development
// tree), otherwise configHome + "/tarnwick/". The window and tarnwick-cli both use it.
std::u16string ChooseWorkingFolder(const StartUpPlaces& places);

// Creates folder (with its missing parents, mode 0700) and, when it holds no "config.nrk",
// copies shippedDatabase into it (atomically, writable by the user). False when the folder
// cannot be made; a missing or unreadable shipped database is not copied and not an error here
// (opening the store reports it).
bool PrepareWorkingFolder(const std::u16string& folder, const std::u16string& shippedDatabase);

// The rule database a front end opens: databasePath of tarnwick.ini when set, else "config.nrk"
// of the working folder when it is there, else the shipped one (else the working folder's name,
// which then fails to open).
std::u16string ChooseDatabasePath(const std::u16string& configuredPath,
                                  const std::u16string& workingFolder,
                                  const std::u16string& shippedDatabase);

}  // namespace tarnwick
