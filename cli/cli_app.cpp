#include "cli/cli_app.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "cli/cli_options.h"
#include "cli/terminal_text.h"
#include "cli/terminal_window.h"
#include "download/download_job.h"
#include "download/download_manager.h"
#include "extract/control_ids.h"
#include "extract/rule_set.h"
#include "job/download_job_runner.h"
#include "job/job_host.h"
#include "job/start_up.h"
#include "net/cookie_jar_file.h"
#include "net/cookie_store.h"
#include "net/network.h"
#include "net/proxy_setting.h"
#include "settings/app_config.h"
#include "settings/settings.h"
#include "store/rule_database.h"
#include "store/rule_manager.h"
#include "text/file_io.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

constexpr char16_t kMsgCannotMakeWorkingFolder[] = u"无法建立工作文件夹：";
constexpr char16_t kMsgTypeNameTaken[] = u"已有这个名称的类型：";

// The self-pipe between the signal handler and the watcher thread: the handler writes 'S', the
// main thread writes 'Q' when the run is over.
int gSignalPipe[2] = {-1, -1};

extern "C" void OnStopSignal(int /*signal*/) {
  const int saved = errno;
  const char byte = 'S';
  [[maybe_unused]] const ssize_t n = write(gSignalPipe[1], &byte, 1);
  errno = saved;
}

// Installs the handlers for SIGINT and SIGTERM. A second signal of the same kind ends the
// program at once (SA_RESETHAND).
bool InstallStopSignals() {
  if (pipe2(gSignalPipe, O_CLOEXEC) != 0) {
    return false;
  }
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  return sigaction(SIGINT, &action, nullptr) == 0 && sigaction(SIGTERM, &action, nullptr) == 0;
}

void RestoreSignals() {
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  close(gSignalPipe[0]);
  close(gSignalPipe[1]);
  gSignalPipe[0] = gSignalPipe[1] = -1;
}

// The settings of "soft.dat" in folder, read only (the command line never writes the file), as
// LoadSettings reads them: at most the record's size, from a regular file only, so that a pipe
// or a device under that name can neither hang the program nor fill its memory.
AppSettings ReadStoredSettings(const std::u16string& folder) {
  std::string bytes;
  std::string path;
  if (ToFsPath(SettingsPath(folder), path)) {
    ReadFilePrefix(path, kSettingsFileSize, bytes);
  }
  AppSettings settings = SettingsFromBytes(bytes);
  CorrectLoadedSettings(settings);
  return settings;
}

std::u16string CurrentFolder() {
  std::error_code ec;
  std::string folder = std::filesystem::current_path(ec).string();
  if (ec || folder.empty()) {
    return u"./";
  }
  if (folder.back() != '/') {
    folder += '/';
  }
  return FromUtf8(folder);
}

// Where a run finds its files: the window's working folder (ChooseWorkingFolder) and the files
// that come with the program.
struct Folders {
  StartUpPlaces places;
  std::u16string work;  // ends in "/"
};

// --database, else database.path of tarnwick.ini, else config.nrk of the working folder, else
// the shipped one, as the window chooses it.
std::u16string DatabasePath(const CliOptions& options, const AppConfig& config,
                            const Folders& folders) {
  if (options.database) {
    return FromUtf8(*options.database);
  }
  return ChooseDatabasePath(FromUtf8(config.databasePath), folders.work,
                            folders.places.shippedDatabase);
}

// Opens the rule database of DatabasePath with the key of tarnwick.ini, or shows "打开数据库失败".
bool OpenStore(RuleDatabase& db, WindowOps& window, const CliOptions& options,
               const AppConfig& config, const Folders& folders) {
  if (db.Open(DatabasePath(options, config, folders), FromUtf8(config.databasePassword))) {
    return true;
  }
  window.ShowMessage(kOpenDatabaseFailed);
  return false;
}

int ListTypes(TerminalWindow& window, const CliOptions& options, const AppConfig& config,
              const Folders& folders) {
  RuleDatabase db;
  if (!OpenStore(db, window, options, config, folders)) {
    return kExitFailed;
  }
  for (const RuleSet& rule : db.List()) {
    std::printf("%d\t%s\n", rule.id, TerminalText(rule.name).c_str());
    if (!options.verbose) {
      continue;
    }
    const std::pair<const char*, const std::u16string*> keywords[] = {
        {"--kstart", &rule.kstart},
        {"--kend", &rule.kend},
        {"--include", &rule.kinclude},
        {"--exclude", &rule.kexclude},
        {"--old", &rule.kold},
        {"--new", &rule.knew},
        {"--html-start", &rule.htmlstart},
        {"--html-end", &rule.htmlend}};
    for (const auto& [option, text] : keywords) {
      std::printf("\t%s\t%s\n", option, TerminalText(*text).c_str());
    }
  }
  return kExitDone;
}

// Fills the window's controls from the options (and the stored rule set of --type).
bool FillControls(TerminalWindow& window, const CliOptions& options, const AppConfig& config,
                  const Folders& folders) {
  window.SetText(ctl::kPageUrl, FromUtf8(options.url));
  window.SetText(ctl::kRangeFrom, FromUtf8(std::to_string(options.rangeFrom)));
  window.SetText(ctl::kRangeTo, FromUtf8(std::to_string(options.rangeTo)));
  window.SetText(ctl::kWildcardWidth, FromUtf8(std::to_string(options.width)));
  window.SetText(ctl::kSavePath, options.saveDir ? FromUtf8(*options.saveDir) : CurrentFolder());

  ResetKeywordControls(window);
  if (options.type) {
    RuleDatabase db;
    if (!OpenStore(db, window, options, config, folders)) {
      return false;
    }
    const std::optional<RuleSet> rule = db.FindByNameOrId(FromUtf8(*options.type));
    if (!rule) {
      window.ShowMessage(u"没有这个类型：" + FromUtf8(*options.type));
      return false;
    }
    ShowRuleSet(window, *rule);
  }
  const auto set = [&window](int control, const std::optional<std::string>& value) {
    if (value) {
      window.SetText(control, FromUtf8(*value));
    }
  };
  set(ctl::kStart, options.kstart);
  set(ctl::kEnd, options.kend);
  set(ctl::kInclude, options.kinclude);
  set(ctl::kExclude, options.kexclude);
  set(ctl::kOld, options.kold);
  set(ctl::kNew, options.knew);
  set(ctl::kHtmlStart, options.htmlStart);
  set(ctl::kHtmlEnd, options.htmlEnd);
  return true;
}

// --save-type: the keywords of the command line, over the rule set of --type or the default
// keywords, stored as a new rule set named as given, the way "增加设置" stores the window's
// (RuleManager::OnAdd, with its messages). It goes into the rule database the run would read;
// when that is the user's configuration folder, the folder is made first with a copy of the
// shipped rule sets, as the window makes it. A name that is empty, or that a stored rule set
// already has (--type could not tell them apart), is refused. Prints "id<TAB>name" of the new set.
int SaveType(TerminalWindow& window, const CliOptions& options, const AppConfig& config,
             const Folders& folders, const std::u16string& startFolder) {
  std::u16string name;
  if (!TakeTypeName(FromUtf8(*options.saveType), name)) {
    window.ShowMessage(kMsgTypeNameEmpty);
    return kExitFailed;
  }
  if (!options.database && folders.work != startFolder &&
      !PrepareWorkingFolder(folders.work, folders.places.shippedDatabase)) {
    window.ShowMessage(kMsgCannotMakeWorkingFolder + folders.work);
    return kExitFailed;
  }
  RuleDatabase db;
  if (!OpenStore(db, window, options, config, folders)) {
    return kExitFailed;
  }
  for (const RuleSet& rule : db.List()) {
    if (rule.name == name) {
      window.ShowMessage(kMsgTypeNameTaken + name);
      return kExitFailed;
    }
  }
  if (!FillControls(window, options, config, folders)) {
    return kExitFailed;
  }
  RuleManager rules(db, window);
  const std::optional<int32_t> id = rules.OnAdd(name);
  if (!id) {
    return kExitFailed;
  }
  std::printf("%d\t%s\n", *id, TerminalText(name).c_str());
  return kExitDone;
}

// Lines on stderr for what the limits dropped and, after a load, the lines of the file that are
// not cookies (kept as they were when the file is saved).
void NoteCookieFile(TerminalWindow& window, const std::u16string& file,
                    const CookieFileResult& result) {
  if (result.overLimit > 0) {
    window.Note({CookiesOverLimitText(file, result.overLimit)});
  }
  if (result.unreadLines > 0 && !result.written) {
    window.Note({CookieLinesKeptText(file, result.unreadLines)});
  }
}

// One line on stderr for each page that could not be read and each picture that was not saved,
// its fields separated by tabs.
void ReportFailures(TerminalWindow& window, const JobHost& host) {
  for (const PageFailure& page : host.failedPages) {
    window.Note({u"网页未读取", page.address, u"", page.reason});
  }
  const DownloadJob& job = TheDownloadJob();
  for (size_t i = 0; i < job.results.size() && i < job.picUrls.size(); ++i) {
    const PictureResult& result = job.results[i];
    if (result.state == PictureState::Failed) {
      window.Note({u"图片未保存", job.picUrls[i], PictureSavePath(job.saveDir, job.fileNames[i]),
                   result.reason});
    }
  }
  for (const FileFailure& file : host.failedFiles) {
    window.Note({u"文件未写入", u"", file.path, file.reason});
  }
}

// --print: "address<TAB>file" for every picture of the list, each through TerminalText (on a
// pipe too, so that every picture is one line of two fields).
void PrintList(std::FILE* out) {
  const DownloadJob& job = TheDownloadJob();
  for (size_t i = 0; i < job.picUrls.size(); ++i) {
    std::fprintf(out, "%s\t%s\n", TerminalText(job.picUrls[i]).c_str(),
                 TerminalText(PictureSavePath(job.saveDir, job.fileNames[i])).c_str());
  }
  std::fflush(out);
}

}  // namespace

int RunCli(int argc, const char* const* argv) {
  const CliParse parse = ParseCliOptions(argc, argv);
  if (!parse.run) {
    return parse.exitCode;
  }
  const CliOptions& options = parse.options;

  // The run's network session (its cookie store, connections and proxy), made before any other
  // thread exists: it sets up the HTTP library (net/network.h).
  NetworkSession network;
  // With --print, stdout carries the list only.
  TerminalWindow window(options.print ? stderr : stdout, stderr, options.quiet);
  if (!network.Ready()) {
    window.ShowMessage(u"网络初始化失败");
    return kExitFailed;
  }

  JobHost host(window, network);
  host.startFolder = CurrentFolder();
  Folders folders{ReadProgramPlaces(), {}};
  folders.work = ChooseWorkingFolder(folders.places);
  AppSettings settings = ReadStoredSettings(folders.work);
  AppConfig config = LoadAppConfig(folders.work);

  if (options.listTypes) {
    return ListTypes(window, options, config, folders);
  }
  if (options.saveType) {
    return SaveType(window, options, config, folders, host.startFolder);
  }
  if (!network.SetProxy(config.proxy)) {
    window.ShowMessage(kMsgUnusableProxy);
    return kExitFailed;
  }

  ApplyCliOverrides(options, settings, config);
  host.listOnly = options.print;
  host.SetSettings(settings);
  host.SetConfig(config);

  if (!FillControls(window, options, config, folders)) {
    return kExitFailed;
  }

  // A cookie file that cannot be read stops the run before anything is fetched (and so it is
  // never written over); a missing one is made when the run saves its cookies.
  std::u16string cookieFile;
  if (options.cookies) {
    cookieFile = FromUtf8(*options.cookies);
    const CookieFileResult loaded = network.Cookies().Load(cookieFile);
    if (!loaded.ok()) {
      window.ShowMessage(CookieReadFailedText(cookieFile, loaded.reason));
      return kExitFailed;
    }
    NoteCookieFile(window, cookieFile, loaded);
  }

  TheDownloadJob().notifyWnd = &window;
  TheDownloadJob().statusCtrlId = ctl::kStatus;

  if (!InstallStopSignals()) {
    window.ShowMessage(u"无法设置中断信号");
    return kExitFailed;
  }
  bool stopped = false;
  std::thread watcher([&host, &stopped, &window] {
    char byte = 0;
    for (;;) {
      const ssize_t n = read(gSignalPipe[0], &byte, 1);
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0 || byte == 'Q') {
        return;
      }
      if (!stopped) {
        window.Note({u"正在停止……（再按一次 Ctrl-C 立即退出）"});
      }
      stopped = true;
      RequestStop(host);
    }
  });

  {
    JobLauncher launcher(host);
    launcher.OnDownloadButton();
    launcher.Join();
  }
  const char quit = 'Q';
  [[maybe_unused]] const ssize_t n = write(gSignalPipe[1], &quit, 1);
  watcher.join();
  RestoreSignals();
  window.Finish();
  TheDownloadJob().notifyWnd = nullptr;

  ReportFailures(window, host);
  if (options.print) {
    PrintList(stdout);
  }

  int code = kExitDone;
  if (stopped) {
    code = kExitStopped;
  } else if (window.MessageCount() > 0) {
    code = kExitFailed;
  } else if (TheDownloadJob().picUrls.empty()) {
    code = kExitNothing;
  } else if (TheDownloadJob().CountResults(PictureState::Failed) > 0 || !host.failedFiles.empty()) {
    code = kExitSomeFailed;
  }
  if (options.cookies) {
    const CookieFileResult saved = network.Cookies().Save(cookieFile);
    if (!saved.ok()) {
      window.ShowMessage(CookieSaveFailedText(cookieFile, saved.reason));
      if (code == kExitDone) {
        code = kExitFailed;
      }
    } else {
      NoteCookieFile(window, cookieFile, saved);
    }
  }
  return code;
}

}  // namespace tarnwick
