/*
 * Finds where a front end keeps its files and gets that folder ready. ReadProgramPlaces gathers
 * what depends on the process (current folder, environment, path of the executable) into a
 * StartUpPlaces, and ChooseWorkingFolder decides from that value. PrepareWorkingFolder then makes
 * the chosen folder and copies the shipped database into it, so it belongs before
 * ChooseDatabasePath, which looks for that copy. Paths travel as UTF-16 and become UTF-8 where the
 * file system is asked.
 */
#include "job/working_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "settings/app_config.h"
#include "settings/settings.h"
#include "store/rule_database.h"
#include "text/file_io.h"
#include "text/text_toolkit.h"
#include "text/unicode.h"

#ifndef TARNWICK_DATA_DIR
// Used when the build names no installation data folder of its own.
#define TARNWICK_DATA_DIR "/usr/local/share/tarnwick"
#endif

namespace tarnwick {
namespace {

// The largest rule database that is copied into a new working folder.
constexpr size_t kMaxDatabaseBytes = 256u << 20;

bool IsFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::u16string WithoutTrailingSlashes(std::u16string path) {
  while (path.size() > 1 && path.back() == u'/') {
    path.pop_back();
  }
  return path;
}

std::u16string Slashed(std::u16string folder) {
  if (folder.empty() || folder.back() != u'/') {
    folder += u'/';
  }
  return folder;
}

std::u16string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::u16string() : FromUtf8(value);
}

// Makes the missing folders from the top down. The search starts at 1, so that a leading slash
// yields no empty level: "/a/b" gives "/a", then "/a/b". EEXIST passes, because another process
// may have made the level since the stat; the last stat then settles whether the whole path is a
// folder.
bool MakeFolders(const std::string& path, mode_t mode) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string level = slash == std::string::npos ? path : path.substr(0, slash);
    if (!level.empty() && level.back() != '/') {
      struct stat info {};
      if (stat(level.c_str(), &info) != 0) {
        if (mkdir(level.c_str(), mode) != 0 && errno != EEXIST) {
          return false;
        }
      } else if (!S_ISDIR(info.st_mode)) {
        return false;
      }
    }
    if (slash == std::string::npos) {
      break;
    }
  }
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::vector<std::filesystem::path> ProgramDataDirs(const std::filesystem::path& exePath) {
  std::vector<std::filesystem::path> dirs;
  if (!exePath.empty()) {
    const std::filesystem::path exeDir = exePath.parent_path();
    dirs.push_back(exeDir);
    // For "/opt/t/bin/x" this gives "/opt/t/share/tarnwick"; the ".." is resolved in the text
    // alone, without following links.
    dirs.push_back((exeDir / ".." / "share" / "tarnwick").lexically_normal());
  }
  dirs.emplace_back(TARNWICK_DATA_DIR);
  return dirs;
}

std::u16string ShippedFilePath(std::u16string_view name, const std::filesystem::path& exePath) {
  const std::string file = ToUtf8(name);
  for (const std::filesystem::path& dir : ProgramDataDirs(exePath)) {
    if (!dir.empty() && IsFile((dir / file).string())) {
      return FromUtf8((dir / file).string());
    }
  }
  return {};
}

StartUpPlaces ReadProgramPlaces() {
  StartUpPlaces places;
  std::error_code ec;
  const std::filesystem::path current = std::filesystem::current_path(ec);
  places.currentFolder = ec ? std::u16string() : FromUtf8(current.string());
  places.homeFolder = WithoutTrailingSlashes(Environment("HOME"));
  places.configHome = Environment("XDG_CONFIG_HOME");
  // An unset or relative XDG_CONFIG_HOME gives way to the home folder. Without HOME as well,
  // configHome stays empty and ChooseWorkingFolder falls back on the current folder.
  if (!places.configHome.starts_with(u'/')) {
    places.configHome =
        places.homeFolder.empty() ? std::u16string() : places.homeFolder + u"/.config";
  }
  places.currentFolderWritable =
      !places.currentFolder.empty() && access(ToUtf8(places.currentFolder).c_str(), W_OK) == 0;
  std::error_code exeError;
  // When the link cannot be read, exe is empty and ProgramDataDirs offers the installation folder
  // alone.
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", exeError);
  if (exeError) {
    exe.clear();
  }
  places.shippedDatabase = ShippedFilePath(kRuleDatabaseFileName, exe);
  places.shippedUsagePage = ShippedFilePath(kUsagePageFileName, exe);
  return places;
}

std::u16string ChooseWorkingFolder(const StartUpPlaces& places) {
  if (!places.currentFolder.empty()) {
    const std::string current = ToUtf8(Slashed(places.currentFolder));
    if (IsFile(current + ToUtf8(kSettingsFileName)) ||
        IsFile(current + ToUtf8(kAppConfigFileName)) ||
        IsFile(current + ToUtf8(kRuleDatabaseFileName))) {
      return Slashed(places.currentFolder);
    }
  }
  if (places.configHome.empty()) {
    return Slashed(places.currentFolder);
  }
  return Slashed(places.configHome) + u"tarnwick/";
}

bool PrepareWorkingFolder(const std::u16string& folder, const std::u16string& shippedDatabase) {
  std::string path;
  if (!ToFsPath(WithoutTrailingSlashes(folder), path) || !MakeFolders(path, 0700)) {
    return false;
  }
  const std::string target = ToUtf8(Slashed(folder) + kRuleDatabaseFileName);
  std::string source;
  // A database already in the folder is left as it is, whatever the shipped one holds.
  if (IsFile(target) || !ToFsPath(shippedDatabase, source)) {
    return true;
  }
  std::string bytes;
  // Asking for one byte more than the limit tells a file of exactly 268435456 bytes, which is
  // copied, from a larger one, which is not.
  if (ReadFilePrefix(source, kMaxDatabaseBytes + 1, bytes) && bytes.size() <= kMaxDatabaseBytes) {
    WriteFileAtomically(target, bytes, 0600);
  }
  return true;
}

std::u16string ChooseDatabasePath(const std::u16string& configuredPath,
                                  const std::u16string& workingFolder,
                                  const std::u16string& shippedDatabase) {
  if (!configuredPath.empty()) {
    return configuredPath;
  }
  const std::u16string own = Slashed(workingFolder) + kRuleDatabaseFileName;
  if (IsFile(ToUtf8(own)) || shippedDatabase.empty()) {
    return own;
  }
  return shippedDatabase;
}

}  // namespace tarnwick
