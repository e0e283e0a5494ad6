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
#include "cli/terminal_window.h"
#include "download/download_job.h"
#include "download/download_manager.h"
#include "extract/control_ids.h"
#include "extract/rule_set.h"
#include "job/download_job_runner.h"
#include "job/job_host.h"
#include "net/cookie_store.h"
#include "net/network.h"
#include "net/proxy_setting.h"
#include "net/text_decoding.h"
#include "settings/app_config.h"
#include "settings/settings.h"
#include "store/ado_database.h"
#include "store/rule_store.h"
#include "text/file_io.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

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

std::filesystem::path DatabasePath(const CliOptions& options, const AppConfig& config,
                                   const char* argv0) {
  if (options.database) {
    return *options.database;
  }
  if (!config.databasePath.empty()) {
    return config.databasePath;
  }
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    exe = argv0;
  }
  return FindRuleDatabase(ProgramDataDirs(exe));
}

bool OpenStore(AdoDatabase& db, WindowOps& window, const CliOptions& options,
               const AppConfig& config, const char* argv0) {
  const std::u16string file = FromUtf8(DatabasePath(options, config, argv0).string());
  return OpenRuleStore(db, window, FromUtf8(config.databasePassword), file);
}

// A keyword as UTF-8 on one line: tab, CR and LF written as \t, \r and \n.
std::string OneLine(const std::u16string& text) {
  std::string out;
  for (const char c : ToUtf8(text)) {
    if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

int ListTypes(TerminalWindow& window, const CliOptions& options, const AppConfig& config,
              const char* argv0) {
  AdoDatabase db;
  if (!OpenStore(db, window, options, config, argv0)) {
    if (window.MessageCount() == 0) {
      window.ShowMessage(kOpenDatabaseFailed);
    }
    return kExitFailed;
  }
  std::vector<RuleSet> list;
  LoadAllRuleSets(list, db);
  for (const RuleSet& rule : list) {
    std::printf("%d\t%s\n", rule.id, ToUtf8(rule.name).c_str());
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
      std::printf("\t%s\t%s\n", option, OneLine(*text).c_str());
    }
  }
  return kExitDone;
}

// Fills the window's controls from the options (and the stored rule set of --type).
bool FillControls(TerminalWindow& window, const CliOptions& options, const AppConfig& config,
                  const char* argv0) {
  window.SetText(ctl::kPageUrl, FromUtf8(options.url));
  window.SetText(ctl::kRangeFrom, FromUtf8(std::to_string(options.rangeFrom)));
  window.SetText(ctl::kRangeTo, FromUtf8(std::to_string(options.rangeTo)));
  window.SetText(ctl::kWildcardWidth, FromUtf8(std::to_string(options.width)));
  window.SetText(ctl::kSavePath, options.saveDir ? FromUtf8(*options.saveDir) : CurrentFolder());

  ResetKeywordControls(window);
  if (options.type) {
    AdoDatabase db;
    if (!OpenStore(db, window, options, config, argv0)) {
      if (window.MessageCount() == 0) {
        window.ShowMessage(kOpenDatabaseFailed);
      }
      return false;
    }
    RuleSet rule;
    if (!FindRuleSet(db, FromUtf8(*options.type), rule)) {
      window.ShowMessage(u"没有这个类型：" + FromUtf8(*options.type));
      return false;
    }
    ShowRuleSet(window, rule);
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

// One line on stderr for each page that could not be read and each picture that was not saved.
void ReportFailures(TerminalWindow& window, const JobHost& host) {
  for (const PageFailure& page : host.failedPages) {
    window.Note(u"网页未读取\t" + page.address + u"\t\t" + page.reason);
  }
  const DownloadJob& job = TheDownloadJob();
  for (size_t i = 0; i < job.results.size() && i < job.picUrls.size(); ++i) {
    const PictureResult& result = job.results[i];
    if (result.state == PictureState::Failed) {
      window.Note(u"图片未保存\t" + job.picUrls[i] + u"\t" +
                  PictureSavePath(job.saveDir, job.fileNames[i]) + u"\t" + result.reason);
    }
  }
  for (const FileFailure& file : host.failedFiles) {
    window.Note(u"文件未写入\t\t" + file.path + u"\t" + file.reason);
  }
}

// --print: "address<TAB>file" for every picture of the list.
void PrintList(std::FILE* out) {
  const DownloadJob& job = TheDownloadJob();
  for (size_t i = 0; i < job.picUrls.size(); ++i) {
    std::fprintf(out, "%s\t%s\n", ToUtf8(job.picUrls[i]).c_str(),
                 ToUtf8(PictureSavePath(job.saveDir, job.fileNames[i])).c_str());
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
  const char* argv0 = argc > 0 ? argv[0] : "tarnwick-cli";

  // Before any other thread exists.
  NetworkSession network;
  // With --print, stdout carries the list only.
  TerminalWindow window(options.print ? stderr : stdout, stderr, options.quiet);
  if (!network.Ready()) {
    window.ShowMessage(u"网络初始化失败");
    return kExitFailed;
  }

  JobHost host(window);
  host.startFolder = CurrentFolder();
  AppSettings settings = ReadStoredSettings(host.startFolder);
  AppConfig config = LoadAppConfig(host.startFolder);
  SetAnsiCodePage(config.ansiCodePage);

  if (options.listTypes) {
    return ListTypes(window, options, config, argv0);
  }
  if (!SetProxy(config.proxy)) {
    window.ShowMessage(kMsgUnusableProxy);
    return kExitFailed;
  }

  ApplyCliOverrides(options, settings, config);
  host.listOnly = options.print;
  host.SetSettings(settings);
  host.SetConfig(config);

  if (!FillControls(window, options, config, argv0)) {
    return kExitFailed;
  }

  std::u16string cookieFile;
  if (options.cookies) {
    cookieFile = FromUtf8(*options.cookies);
    std::error_code ec;
    if (std::filesystem::exists(*options.cookies, ec) &&
        !CookieStore::Instance().Load(cookieFile)) {
      window.ShowMessage(u"无法读取 Cookie 文件：" + cookieFile);
      return kExitFailed;
    }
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
        window.Note(u"正在停止……（再按一次 Ctrl-C 立即退出）");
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
  if (options.cookies && !CookieStore::Instance().Save(cookieFile)) {
    window.ShowMessage(u"无法保存 Cookie 文件：" + cookieFile);
    if (code == kExitDone) {
      code = kExitFailed;
    }
  }
  return code;
}

}  // namespace tarnwick
