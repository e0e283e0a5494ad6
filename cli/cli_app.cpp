#include "cli/cli_app.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "cli/cli_options.h"
#include "cli/json_report.h"
#include "cli/messages.h"
#include "cli/terminal_output.h"
#include "cli/terminal_text.h"
#include "extract/rule_set.h"
#include "job/cookie_file.h"
#include "job/job_request.h"
#include "job/job_result.h"
#include "job/picture_archive_steps.h"
#include "job/run_job.h"
#include "job/working_folder.h"
#include "net/cookie_store.h"
#include "net/network.h"
#include "net/proxy_setting.h"
#include "settings/app_config.h"
#include "settings/settings.h"
#include "store/rule_database.h"
#include "store/rule_edits.h"
#include "text/text_toolkit.h"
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

// Opens the rule database of DatabasePath with the key of tarnwick.ini, or says "打开数据库失败".
bool OpenStore(RuleDatabase& db, TerminalOutput& output, const CliOptions& options,
               const AppConfig& config, const Folders& folders) {
  if (db.Open(DatabasePath(options, config, folders), FromUtf8(config.databasePassword))) {
    // A database of an earlier version gets the automatic rule set; one that cannot take it
    // is used as it is.
    db.AddAutomaticRuleSet();
    return true;
  }
  output.Message(kOpenDatabaseFailed);
  return false;
}

int ListTypes(TerminalOutput& output, const CliOptions& options, const AppConfig& config,
              const Folders& folders) {
  RuleDatabase db;
  if (!OpenStore(db, output, options, config, folders)) {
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
    // The automatic rule set's two marker keywords are no text to type: they are shown so.
    const bool automatic = IsAutomaticRuleSet(rule);
    for (const auto& [option, text] : keywords) {
      const bool marker = automatic && (text == &rule.kstart || text == &rule.kend);
      std::printf(
          "\t%s\t%s\n", option,
          marker ? TerminalText(kAutomaticKeywordShown).c_str() : TerminalText(*text).c_str());
    }
  }
  return kExitDone;
}

// The rule set and page range of the options: the keywords of --type (from the rule database),
// else with neither --kstart nor --kend the automatic rule set, else the default keywords; each
// keyword option over them, and the range as given. False, with the reason told, when --type
// names nothing or the database cannot be opened.
bool RulesOfOptions(TerminalOutput& output, const CliOptions& options, const AppConfig& config,
                    const Folders& folders, const std::string& address, RuleSet& rules) {
  rules = RuleSet{};
  if (!options.type && !options.kstart && !options.kend) {
    rules = AutomaticRuleSet();
  } else {
    rules.kstart = kDefaultKstart;
    rules.kend = kDefaultKend;
  }
  if (options.type) {
    RuleDatabase db;
    if (!OpenStore(db, output, options, config, folders)) {
      return false;
    }
    const std::optional<RuleSet> stored = db.FindByNameOrId(FromUtf8(*options.type));
    if (!stored) {
      output.Message(u"没有这个类型：" + FromUtf8(*options.type));
      return false;
    }
    rules = *stored;
  }
  const auto set = [](std::u16string& keyword, const std::optional<std::string>& value) {
    if (value) {
      keyword = FromUtf8(*value);
    }
  };
  set(rules.kstart, options.kstart);
  set(rules.kend, options.kend);
  set(rules.kinclude, options.kinclude);
  set(rules.kexclude, options.kexclude);
  set(rules.kold, options.kold);
  set(rules.knew, options.knew);
  set(rules.htmlstart, options.htmlStart);
  set(rules.htmlend, options.htmlEnd);
  rules.range.pageUrl = FromUtf8(address);
  rules.range.rangeFrom = options.rangeFrom;
  rules.range.rangeTo = options.rangeTo;
  rules.range.wildcardWidth = static_cast<uint8_t>(options.width & 0xFF);
  return true;
}

// --save-type: the keywords of the command line, over the rule set of --type or the default
// keywords, stored as a new rule set named as given, the way "增加设置" stores the window's
// (AddRuleSet, with its messages). It goes into the rule database the run would read; when that
// is the user's configuration folder, the folder is made first with a copy of the shipped rule
// sets, as the window makes it. A name that is empty, or that a stored rule set already has
// (--type could not tell them apart), is refused. Prints "id<TAB>name" of the new set.
int SaveType(TerminalOutput& output, const CliOptions& options, const AppConfig& config,
             const Folders& folders, const std::u16string& startFolder) {
  std::u16string name;
  if (!TakeTypeName(FromUtf8(*options.saveType), name)) {
    output.Message(kMsgTypeNameEmpty);
    return kExitFailed;
  }
  if (!options.database && folders.work != startFolder &&
      !PrepareWorkingFolder(folders.work, folders.places.shippedDatabase)) {
    output.Message(kMsgCannotMakeWorkingFolder + folders.work);
    return kExitFailed;
  }
  RuleDatabase db;
  if (!OpenStore(db, output, options, config, folders)) {
    return kExitFailed;
  }
  for (const RuleSet& rule : db.List()) {
    if (rule.name == name) {
      output.Message(kMsgTypeNameTaken + name);
      return kExitFailed;
    }
  }
  RuleSet record;
  if (!RulesOfOptions(output, options, config, folders, {}, record)) {
    return kExitFailed;
  }
  record.name = name;
  const AddedRuleSet added = AddRuleSet(db, record);
  if (!added.id) {
    output.Message(added.error);
    return kExitFailed;
  }
  output.Message(kMsgRuleAdded);
  std::printf("%d\t%s\n", *added.id, TerminalText(name).c_str());
  return kExitDone;
}

// Lines on stderr for what the limits dropped and, after a load, the lines of the file that are
// not cookies (kept as they were when the file is saved).
void NoteCookieFile(TerminalOutput& output, const CookieFileNotes& notes) {
  if (!notes.overLimit.empty()) {
    output.Note({notes.overLimit});
  }
  if (!notes.linesKept.empty()) {
    output.Note({notes.linesKept});
  }
}

// One line on stderr for each page that could not be read, each picture that was not saved and
// each file of the job's own that could not be written, its fields separated by tabs.
void ReportFailures(TerminalOutput& output, const JobResult& result) {
  for (const PageResult& page : result.pages) {
    if (!page.read) {
      output.Note({u"网页未读取", page.address, u"", page.reason});
    }
  }
  for (const JobPicture& picture : result.pictures) {
    if (picture.state == PictureState::kFailed) {
      output.Note({u"图片未保存", picture.address, result.PathOf(picture), picture.reason});
    }
  }
  for (const FileFailure& file : result.failedFiles) {
    output.Note({u"文件未写入", u"", file.path, file.reason});
  }
}

// --print: "address<TAB>file" for every picture of the list, each through TerminalText (on a
// pipe too, so that every picture is one line of two fields).
void PrintList(std::FILE* out, const JobResult& result) {
  for (const JobPicture& picture : result.pictures) {
    std::fprintf(out, "%s\t%s\n", TerminalText(picture.address).c_str(),
                 TerminalText(result.PathOf(picture)).c_str());
  }
  std::fflush(out);
}

// --rpc-detach: "gid<TAB>daemon<TAB>file" for every picture handed to a daemon.
void PrintHandedOver(std::FILE* out, const JobResult& result) {
  for (const JobPicture& picture : result.pictures) {
    if (!picture.gid.empty()) {
      std::fprintf(out, "%s\t%s\t%s\n", TerminalText(picture.gid).c_str(),
                   TerminalText(picture.daemon).c_str(),
                   TerminalText(result.PathOf(picture)).c_str());
    }
  }
  std::fflush(out);
}

// The exit status of a run (cli/cli_options.h), from what the job answered and its counts
// (CountsOf).
int ExitStatus(const JobResult& result, const RunCounts& counts) {
  if (result.end == JobEnd::kStopped) {
    return kExitStopped;
  }
  if (result.end == JobEnd::kError) {
    return kExitFailed;
  }
  if (result.pictures.empty()) {
    return kExitNothing;
  }
  if (counts.failed > 0 || !result.failedFiles.empty()) {
    return kExitSomeFailed;
  }
  return kExitDone;
}

// Reads the addresses of -i: one a line, blank lines and lines starting with "#" left out, the
// white space around each trimmed; "-" reads standard input. False, with the reason, when the
// file cannot be read.
bool ReadAddressFile(const std::string& name, std::vector<std::string>& addresses,
                     std::string& reason) {
  std::ifstream file;
  std::istream* in = &std::cin;
  if (name != "-") {
    file.open(name);
    if (!file) {
      reason = std::strerror(errno);
      return false;
    }
    in = &file;
  }
  std::string line;
  while (std::getline(*in, line)) {
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') {
      continue;
    }
    const size_t last = line.find_last_not_of(" \t\r");
    addresses.push_back(line.substr(first, last - first + 1));
  }
  if (in->bad()) {
    reason = std::strerror(errno != 0 ? errno : EIO);
    return false;
  }
  return true;
}

// Why address cannot be run with these options ("" when it can): it must be an http or https
// address with a host, and one with "(*)" needs a page range that does not start after its end.
std::string AddressProblem(const std::string& address, const CliOptions& options) {
  std::string lower = address.substr(0, 8);
  for (char& c : lower) {
    c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  const size_t scheme = lower.starts_with("http://") ? 7 : lower.starts_with("https://") ? 8 : 0;
  if (scheme == 0 || address.size() == scheme || address[scheme] == '/' ||
      address.find_first_of(" \t\r\n") != std::string::npos) {
    return TrFormat("不是网址（应以 http:// 或 https:// 开头）：%s", {address});
  }
  if (address.find("(*)") != std::string::npos) {
    if (!options.rangeGiven) {
      return TrFormat("%s 含有 (*)：请用 --from 和 --to 给出页码范围", {address});
    }
    if (options.rangeFrom > options.rangeTo) {
      return TrFormat("起始页码不能大于结束页码（--from %s，--to %s）",
                      {std::to_string(options.rangeFrom), std::to_string(options.rangeTo)});
    }
  }
  return {};
}

// The program's end line of a job that ran (on stderr): what was saved, skipped and failed, or
// listed, how much and how long; and why nothing was found. counts are the job's (CountsOf).
std::string EndLine(const JobResult& result, const RunCounts& counts, bool listOnly) {
  const std::string time = ToUtf8(FormatLocalTime(u"%Y-%m-%d %H:%M:%S", result.endTime));
  const bool stopped = result.end == JobEnd::kStopped;
  const bool downloaded = counts.saved + counts.skipped + counts.failed > 0 || counts.listed == 0;
  std::string line;
  if (listOnly) {
    line = TrFormat("%s:列出图片地址%s个", {time, std::to_string(counts.pictures)});
  } else if (!downloaded && !stopped) {
    line = TrFormat("%s:已写入下载列表，图片地址%s个", {time, std::to_string(counts.listed)});
  } else {
    line = TrFormat(stopped ? "%s:下载已停止，保存图片%s张" : "%s:下载结束，保存图片%s张",
                    {time, std::to_string(counts.saved)});
    if (counts.skipped > 0) {
      line += TrFormat("，跳过%s张", {std::to_string(counts.skipped)});
    }
    if (counts.failed > 0) {
      line += TrFormat("，失败%s张", {std::to_string(counts.failed)});
    }
    if (stopped && counts.listed > 0) {
      line += TrFormat("，未下载%s张", {std::to_string(counts.listed)});
    }
    line += TrFormat("，共 %s，用时 %ss",
                     {SizeText(counts.bytes), std::to_string(result.endTime - result.startTime)});
  }
  if (counts.pagesFailed > 0 && result.end != JobEnd::kNoPageRead) {
    line += TrFormat("，%s个网页未读取", {std::to_string(counts.pagesFailed)});
  }
  if (result.end == JobEnd::kNoPageRead) {
    line += ToUtf8(Translated(kEndNoPageRead));
  } else if (result.end == JobEnd::kNoAddressMatched) {
    line += ToUtf8(Translated(kEndNoAddressMatched));
  }
  if (!result.failedFiles.empty()) {
    line += ToUtf8(Translated(kEndFileNotWritten));
  }
  return line;
}

}  // namespace

int RunCli(int argc, const char* const* argv) {
  std::deque<JobResult> kept;
  return RunCli(argc, argv, kept);
}

int RunCli(int argc, const char* const* argv, std::deque<JobResult>& kept) {
  SetUpMessages(
      ChooseMessageLanguage(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG")),
      MessageCatalogueFolder());
  const CliParse parse = ParseCliOptions(argc, argv);
  if (!parse.run) {
    return parse.exitCode;
  }
  const CliOptions& options = parse.options;

  // Every address is checked before the first is fetched.
  std::vector<std::string> addresses = options.urls;
  if (options.inputFile) {
    std::string reason;
    if (!ReadAddressFile(*options.inputFile, addresses, reason)) {
      std::fprintf(stderr, "tarnwick-cli: %s\n",
                   TrFormat("无法读取 %s：%s", {*options.inputFile, reason}).c_str());
      return kExitUsage;
    }
    if (addresses.empty() && !options.listTypes && !options.saveType) {
      std::fprintf(stderr, "tarnwick-cli: %s\n",
                   TrFormat("%s 中没有网址", {*options.inputFile}).c_str());
      return kExitUsage;
    }
  }
  if (!options.listTypes && !options.saveType) {
    for (const std::string& address : addresses) {
      const std::string problem = AddressProblem(address, options);
      if (!problem.empty()) {
        std::fprintf(stderr, "tarnwick-cli: %s\n", problem.c_str());
        return kExitUsage;
      }
    }
  }

  // The run's network session (its cookie store, connections and proxy), made before any other
  // thread exists: it sets up the HTTP library (net/network.h).
  NetworkSession network;
  // stdout carries only the results: --print's list, or --json's lines (and then nothing else),
  // the rule sets, the folder of --open-folder.
  TerminalOutput output(options.json || options.print ? stderr : stdout, stderr,
                        options.quiet ? ProgressMode::kNone : options.progress);
  if (!network.Ready()) {
    output.Message(u"网络初始化失败");
    return kExitFailed;
  }
  if (options.verbose && !options.listTypes) {
    network.SetRequestLog(
        [&output](const RequestRecord& record) { output.Line(RequestLogLine(record)); });
  }

  const std::u16string startFolder = CurrentFolder();
  Folders folders{ReadProgramPlaces(), {}};
  folders.work = ChooseWorkingFolder(folders.places);
  AppSettings settings = ReadSettings(folders.work);
  AppConfig config = LoadAppConfig(folders.work);

  if (options.listTypes) {
    return ListTypes(output, options, config, folders);
  }
  if (options.saveType) {
    return SaveType(output, options, config, folders, startFolder);
  }
  if (!network.SetProxy(config.proxy)) {
    output.Message(kMsgUnusableProxy);
    return kExitFailed;
  }
  ApplyCliOverrides(options, settings, config);
  JobRequest request;
  request.saveFolder = options.saveDir ? FromUtf8(*options.saveDir) : startFolder;
  request.startFolder = startFolder;
  request.settings = settings;
  request.config = config;
  if (config.archive) {
    request.archiveFile = ArchiveFileFor(config.archivePath, folders.work);
    // The working folder of a first start may not be there yet: the archive is made in it.
    std::error_code ignored;
    std::filesystem::create_directories(ToUtf8(folders.work), ignored);
  }
  request.listOnly = options.print;
  request.followNext = options.followNext;
  request.network = &network;

  // A cookie file that cannot be read stops the run before anything is fetched (and so it is
  // never written over); a missing one is made when the run saves its cookies.
  std::u16string cookieFile;
  if (options.cookies) {
    cookieFile = FromUtf8(*options.cookies);
    const CookieFileNotes loaded =
        NotesOnCookieFile(cookieFile, network.Cookies().Load(cookieFile), false);
    if (!loaded.failure.empty()) {
      output.Message(loaded.failure);
      return kExitFailed;
    }
    NoteCookieFile(output, loaded);
  }

  if (!InstallStopSignals()) {
    output.Message(u"无法设置中断信号");
    return kExitFailed;
  }
  std::stop_source stop;
  request.stop = stop.get_token();
  std::thread watcher([&stop, &output] {
    char byte = 0;
    for (;;) {
      const ssize_t n = read(gSignalPipe[0], &byte, 1);
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0 || byte == 'Q') {
        return;
      }
      if (stop.request_stop()) {
        output.Note({u"正在停止……（再按一次 Ctrl-C 立即退出）"});
      }
    }
  });

  // The jobs run on this thread, one after the other; the watcher stops the current one from
  // its own, and no job starts after a stop.
  int code = kExitDone;
  RunCounts totals;
  for (size_t i = 0; i < addresses.size() && !stop.stop_requested(); ++i) {
    const std::string& address = addresses[i];
    if (addresses.size() > 1 && output.Mode() != ProgressMode::kNone) {
      output.Line(FillFormat("[%s/%s] %s", {std::to_string(i + 1), std::to_string(addresses.size()),
                                            TerminalText(FromUtf8(address))}));
    }
    if (!RulesOfOptions(output, options, config, folders, address, request.rules)) {
      code = WorseExit(code, kExitFailed);
      break;  // the same rules fail for every address
    }
    TerminalJobObserver observer(output);
    request.endsProcess = true;
    const JobResult& result = kept.emplace_back(RunJob(request, observer));
    const RunCounts counts = CountsOf(result);  // one pass over the pictures for every use
    output.Finish();
    if (!result.folderToOpen.empty()) {
      output.SavedFolder(result.folderToOpen);
    }
    ReportFailures(output, result);
    if (result.end != JobEnd::kError) {
      output.Line(EndLine(result, counts, options.print));
    }
    if (options.print && !options.json) {
      PrintList(stdout, result);
    }
    if (request.config.rpcDetach && !options.json) {
      PrintHandedOver(stdout, result);
    }
    const int jobCode = ExitStatus(result, counts);
    code = WorseExit(code, jobCode);
    if (options.json) {
      WriteJobJson(stdout, address, result, counts, jobCode);
    }
    totals.Add(counts);
  }
  const char quit = 'Q';
  [[maybe_unused]] const ssize_t n = write(gSignalPipe[1], &quit, 1);
  watcher.join();
  RestoreSignals();
  if (stop.stop_requested()) {
    code = WorseExit(code, kExitStopped);
  }

  if (options.cookies) {
    const CookieFileNotes saved =
        NotesOnCookieFile(cookieFile, network.Cookies().Save(cookieFile), true);
    if (!saved.failure.empty()) {
      output.Message(saved.failure);
      code = WorseExit(code, kExitFailed);
    } else {
      NoteCookieFile(output, saved);
    }
  }
  if (options.json) {
    WriteSummaryJson(stdout, totals, code);
  }
  return code;
}

}  // namespace tarnwick
