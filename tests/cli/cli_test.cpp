// Runs the built tarnwick-cli against a loopback site and checks files, output and exit status.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <openssl/evp.h>
#include <poll.h>
#include <termios.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "download/aria2_daemon.h"
#include "net/cookie_store.h"
#include "net/network.h"
#include "settings/settings.h"
#include "store/raw_connection.h"
#include "store/rule_database.h"
#include "tests/support/aria2_process.h"
#include "tests/support/encoding.h"
#include "tests/support/gzip.h"
#include "tests/support/http_test_server.h"
#include "tests/support/picture_site.h"
#include "tests/support/temp_dir.h"
#include "text/unicode.h"

extern char** environ;

namespace tarnwick {
namespace {

using test::Encoded;
using test::PictureSite;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "jpeg";

// The names of the files in folder, sorted.
std::vector<std::string> FileNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}
const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8) + "png";

// The lines of stderr that name something that went wrong or a message ("tarnwick-cli: ..."),
// without the status, progress and end lines.
std::string NoteLines(const std::string& err) {
  std::string notes;
  size_t start = 0;
  while (start < err.size()) {
    size_t end = err.find('\n', start);
    end = end == std::string::npos ? err.size() : end + 1;
    if (err.compare(start, 14, "tarnwick-cli: ") == 0) {
      notes += err.substr(start, end - start);
    }
    start = end;
  }
  return notes;
}

// How a CliProcess is started besides its arguments.
struct CliStart {
  // Variables of its environment ("LANG=en_US.UTF-8"). The locale variables of the test's own
  // environment are left out, so that a run without them speaks the default language.
  std::vector<std::string> env;
  std::string errDevice;  // a terminal for its stderr; empty: stderr.txt
  std::string input;      // its standard input (empty: nothing to read)
};

CliStart WithEnv(std::vector<std::string> env) {
  CliStart start;
  start.env = std::move(env);
  return start;
}
CliStart WithInput(std::string input) {
  CliStart start;
  start.input = std::move(input);
  return start;
}
CliStart OnTerminal(std::string device) {
  CliStart start;
  start.errDevice = std::move(device);
  return start;
}

// One started tarnwick-cli in workDir, its output going to files there. Its configuration folder
// ($XDG_CONFIG_HOME) is configHome, by default workDir/config-home, so no run reads the user's.
class CliProcess {
 public:
  CliProcess(const std::filesystem::path& workDir, const std::vector<std::string>& args,
             const std::filesystem::path& configHome = {}, const CliStart& start = {})
      : out_(workDir / "stdout.txt"), err_(workDir / "stderr.txt") {
    std::vector<std::string> all{TARNWICK_CLI_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) {
      argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> env{
        "XDG_CONFIG_HOME=" + (configHome.empty() ? workDir / "config-home" : configHome).string()};
    env.insert(env.end(), start.env.begin(), start.env.end());
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string_view variable(*e);
      if (!variable.starts_with("XDG_CONFIG_HOME=") && !variable.starts_with("LANG=") &&
          !variable.starts_with("LANGUAGE=") && !variable.starts_with("LC_")) {
        env.emplace_back(*e);
      }
    }
    std::vector<char*> envp;
    for (std::string& e : env) {
      envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    const std::filesystem::path input = workDir / "stdin.txt";
    WriteFileBytes(input, start.input);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (start.errDevice.empty()) {
      posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0644);
    } else {
      posix_spawn_file_actions_addopen(&actions, 2, start.errDevice.c_str(), O_RDWR | O_NOCTTY, 0);
    }
    spawned_ = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~CliProcess() {
    if (spawned_ && !waited_) {
      kill(pid_, SIGKILL);
      Wait();
    }
  }

  void Signal(int signal) { kill(pid_, signal); }

  // The exit status; -1 when it did not exit normally.
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    waited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The same, but a process still running after limit is killed: -2.
  int WaitFor(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= end) {
        kill(pid_, SIGKILL);
        Wait();
        return -2;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    waited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string Out() const { return ReadFileBytes(out_); }
  std::string Err() const { return ReadFileBytes(err_); }

 private:
  std::filesystem::path out_;
  std::filesystem::path err_;
  pid_t pid_ = -1;
  bool spawned_ = false;
  bool waited_ = false;
};

class EngineCliTest : public ::testing::Test {
 protected:
  // Pages 01 and 02 with two pictures each; the fourth is a PNG under a .jpg address.
  void ServeGallery() {
    site_.Add("/g/01.html",
              "<title>Cli Album</title><img src=\"" + site_.Url("/p/1.jpg") + "\"><img src=\"" +
                  site_.Url("/p/2.jpg") + "\">",
              200, "text/html");
    site_.Add(
        "/g/02.html",
        "<img src=\"" + site_.Url("/p/3.jpg") + "\"><img src=\"" + site_.Url("/p/4.jpg") + "\">",
        200, "text/html");
    site_.Add("/p/1.jpg", kJpeg + "1");
    site_.Add("/p/2.jpg", kJpeg + "2");
    site_.Add("/p/3.jpg", kJpeg + "3");
    site_.Add("/p/4.jpg", kPng);
  }

  int Run(const std::vector<std::string>& args, const CliStart& start = {}) {
    return RunIn(work_.path(), args, start);
  }

  // A run started in folder, with the configuration folder of the fixture.
  int RunIn(const std::filesystem::path& folder, const std::vector<std::string>& args,
            const CliStart& start = {}) {
    CliProcess process(folder, args, configHome_, start);
    const int code = process.Wait();
    out_ = process.Out();
    err_ = process.Err();
    return code;
  }

  // A gallery page whose pictures are served by the given paths.
  void ServePage(const std::string& path, const std::string& title,
                 const std::vector<std::string>& pictures) {
    std::string page = "<title>" + title + "</title>";
    for (const std::string& picture : pictures) {
      page += "<img src=\"" + site_.Url(picture) + "\">";
    }
    site_.Add(path, page, 200, "text/html");
  }

  std::vector<std::string> GalleryArgs() const {
    return {site_.Url("/g/(*).html"),
            "--from",
            "1",
            "--to",
            "2",
            "--width",
            "2",
            "--save",
            save_.string()};
  }

  size_t PictureRequests() const {
    size_t n = 0;
    for (const std::string& path : site_.Paths()) {
      n += path.starts_with("/p/") ? 1 : 0;
    }
    return n;
  }

  TempDir work_;
  std::filesystem::path save_ = work_.path() / "saved";
  std::filesystem::path configHome_ = work_.path() / "config-home";
  PictureSite site_;
  std::string out_;
  std::string err_;
};

TEST_F(EngineCliTest, DownloadsFixesAndReportsPlainLines) {
  ServeGallery();
  std::vector<std::string> args = GalleryArgs();
  args.insert(args.end(), {"--fix-format", "--source-names"});
  ASSERT_EQ(Run(args), 0) << err_;
  const std::filesystem::path album = save_ / "Cli Album";
  EXPECT_EQ(ReadFileBytes(album / "1.jpg"), kJpeg + "1");
  EXPECT_EQ(ReadFileBytes(album / "3.jpg"), kJpeg + "3");
  EXPECT_EQ(ReadFileBytes(album / "4.png"), kPng);
  EXPECT_EQ(ReadFileBytes(album / "Cli Album.txt").substr(0, 4), std::string("\xFF\xFE"
                                                                             "1\0",
                                                                             4));
  // Not a terminal: plain lines on stderr, the status texts, the page line until the first
  // pictures start (they download while the second page is read) and the download's line as
  // it ended; stdout carries nothing.
  EXPECT_EQ(out_, "");
  EXPECT_NE(err_.find("正在获取网页信息....\n"), std::string::npos) << err_;
  EXPECT_NE(err_.find("网页 1/2  " + site_.Url("/g/01.html") + "\n"), std::string::npos) << err_;
  EXPECT_NE(err_.find("\n图片 4/4  "), std::string::npos) << err_;
  EXPECT_TRUE(
      std::regex_search(err_, std::regex(R"(:下载结束，保存图片4张，共 \d+ B，用时 \d+s\n)")))
      << err_;
  EXPECT_EQ(err_.find("已下载"), std::string::npos) << err_;
  EXPECT_EQ(err_.find('\r'), std::string::npos);
  EXPECT_EQ(NoteLines(err_), "") << err_;
  // The command line reads the stored settings but never writes them.
  EXPECT_FALSE(std::filesystem::exists(work_.path() / "soft.dat"));
}

TEST_F(EngineCliTest, StoredSettingsApplyAndStayUnchanged) {
  ServeGallery();
  AppSettings settings;
  SetFieldText(settings.namePrefix, u"pic_");
  settings.albumMode = 1;
  const std::string stored = SettingsToBytes(settings);
  WriteFileBytes(work_.path() / "soft.dat", stored);
  ASSERT_EQ(Run(GalleryArgs()), 0) << err_;
  EXPECT_EQ(ReadFileBytes(save_ / "pic_1.jpg"), kJpeg + "1");
  EXPECT_EQ(ReadFileBytes(save_ / "pic_4.jpg"), kPng);
  EXPECT_EQ(ReadFileBytes(work_.path() / "soft.dat"), stored);
}

// Started from a folder without the program's files, the command line uses the window's working
// folder in the user's configuration folder; a folder holding them is used as before. Neither
// run writes anything there.
TEST_F(EngineCliTest, WorkingFolderIsTheWindowsOne) {
  ServeGallery();
  const std::filesystem::path elsewhere = work_.path() / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  ASSERT_EQ(RunIn(elsewhere, GalleryArgs()), 0) << err_;
  EXPECT_TRUE(std::filesystem::exists(save_ / "Cli Album" / "1.jpg"));
  EXPECT_FALSE(std::filesystem::exists(configHome_)) << "a run made the configuration folder";

  AppSettings settings;
  SetFieldText(settings.namePrefix, u"cfg_");
  settings.albumMode = 1;
  std::filesystem::create_directories(configHome_ / "tarnwick");
  WriteFileBytes(configHome_ / "tarnwick" / "soft.dat", SettingsToBytes(settings));
  WriteFileBytes(configHome_ / "tarnwick" / "tarnwick.ini", "[download]\naria2_only = true\n");
  std::filesystem::remove_all(save_);
  ASSERT_EQ(RunIn(elsewhere, GalleryArgs()), 0) << err_;
  const std::string list = ReadFileBytes(save_ / "Cli Album.aria2.txt");
  EXPECT_NE(list.find("cfg_1.jpg"), std::string::npos) << list;
  EXPECT_EQ(PictureRequests(), 4u);  // the first run's only

  SetFieldText(settings.namePrefix, u"here_");
  WriteFileBytes(elsewhere / "soft.dat", SettingsToBytes(settings));
  std::filesystem::remove_all(save_);
  ASSERT_EQ(RunIn(elsewhere, GalleryArgs()), 0) << err_;
  EXPECT_EQ(ReadFileBytes(save_ / "here_1.jpg"), kJpeg + "1");
}

// --save-type stores the keywords of the command line as "增加设置" stores the window's: in the
// working folder's rule database, which is made as a copy of the shipped one; the shipped one
// stays as it was.
TEST_F(EngineCliTest, SaveTypeAddsARuleSetToTheWorkingFoldersDatabase) {
  const std::string shipped = ReadFileBytes(TARNWICK_RULE_DATABASE);
  const std::filesystem::path elsewhere = work_.path() / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  ASSERT_EQ(RunIn(elsewhere, {"--save-type", " 大图 data-big ", "--kstart", "data-big=\"",
                              "--include", "/p/"}),
            0)
      << err_;
  EXPECT_TRUE(std::regex_match(out_, std::regex("[0-9]+\t大图 data-big\n"))) << out_;
  EXPECT_NE(err_.find("增加成功"), std::string::npos) << err_;
  const std::filesystem::path own = configHome_ / "tarnwick" / "config.nrk";
  struct stat info {};
  ASSERT_EQ(stat(own.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadFileBytes(TARNWICK_RULE_DATABASE), shipped);

  ASSERT_EQ(RunIn(elsewhere, {"--list-types", "-v"}), 0) << err_;
  EXPECT_NE(out_.find("\t大图 data-big\n"
                      "\t--kstart\tdata-big=\"\n"
                      "\t--kend\t\"\n"
                      "\t--include\t/p/\n"),
            std::string::npos)
      << out_;
  EXPECT_NE(out_.find("\t普通图片（src）\n"), std::string::npos) << out_;
  site_.Add("/big.html", "<title>Big</title><img src=\"s.jpg\" data-big=\"/p/1.jpg\">", 200,
            "text/html");
  site_.Add("/p/1.jpg", kJpeg);
  ASSERT_EQ(RunIn(elsewhere,
                  {site_.Url("/big.html"), "--type", "大图 data-big", "--save", save_.string()}),
            0)
      << err_;
  EXPECT_EQ(ReadFileBytes(save_ / "Big" / "1.jpg"), kJpeg);
  EXPECT_EQ(PictureRequests(), 1u);

  // A name already taken or empty is refused; the command runs nothing else.
  const struct {
    std::vector<std::string> args;
    int code;
    std::string message;
  } refused[] = {
      {{"--save-type", "大图 data-big"}, 1, "已有这个名称的类型：大图 data-big"},
      {{"--save-type", "普通图片（src）"}, 1, "已有这个名称的类型"},
      {{"--save-type", " \t"}, 1, "名称不能为空"},
      {{"--save-type", "x", site_.Url("/big.html")}, 2, "不要给出网址"},
      {{"--save-type", "x", "--list-types"}, 2, "excludes"},
      {{"--save-type", "x", "--type", "no such type"}, 1, "没有这个类型：no such type"},
  };
  const std::string stored = ReadFileBytes(own);
  for (const auto& c : refused) {
    EXPECT_EQ(RunIn(elsewhere, c.args), c.code) << c.args[1];
    EXPECT_NE(err_.find(c.message), std::string::npos) << err_;
  }
  EXPECT_EQ(ReadFileBytes(own), stored);
}

// Processes that use one rule database at once wait for each other's locks: fifty --save-type
// runs started together all store their rule set, and runs that read the rules (--list-types,
// --type) or store one while another connection holds the write lock go on once it is released.
TEST_F(EngineCliTest, ProcessesAtOnceShareTheRuleDatabase) {
  const std::filesystem::path database = work_.path() / "shared.nrk";
  std::filesystem::copy_file(TARNWICK_RULE_DATABASE, database);
  const auto start = [&](const std::string& name, const std::vector<std::string>& args) {
    const std::filesystem::path folder = work_.path() / name;
    std::filesystem::create_directories(folder);
    std::vector<std::string> all = args;
    all.insert(all.end(), {"--database", database.string()});
    return std::make_unique<CliProcess>(folder, all, configHome_);
  };
  constexpr int kRuns = 50;
  std::vector<std::unique_ptr<CliProcess>> savers;
  for (int i = 0; i < kRuns; ++i) {
    savers.push_back(
        start("save" + std::to_string(i), {"--save-type", "set " + std::to_string(i)}));
  }
  for (int i = 0; i < kRuns; ++i) {
    EXPECT_EQ(savers[i]->WaitFor(std::chrono::seconds(60)), 0) << i << ": " << savers[i]->Err();
  }
  ASSERT_EQ(Run({"--list-types", "--database", database.string()}), 0) << err_;
  for (int i = 0; i < kRuns; ++i) {
    EXPECT_NE(out_.find("\tset " + std::to_string(i) + "\n"), std::string::npos) << i;
  }

  ServeGallery();
  RawConnection holder;
  std::string error;
  ASSERT_TRUE(holder.Open(database, ToUtf8(kDefaultDatabasePassword), error)) << error;
  ASSERT_TRUE(holder.Execute("BEGIN EXCLUSIVE", error)) << error;
  ASSERT_TRUE(holder.Execute("INSERT INTO DataSet (name) VALUES ('held')", error)) << error;
  std::vector<std::string> typeRun = GalleryArgs();
  typeRun.insert(typeRun.end(), {"--type", "1", "--print"});
  std::unique_ptr<CliProcess> waiting[] = {start("list", {"--list-types"}), start("type", typeRun),
                                           start("late", {"--save-type", "late"})};
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_TRUE(holder.Execute("COMMIT", error)) << error;
  for (const auto& run : waiting) {
    EXPECT_EQ(run->WaitFor(std::chrono::seconds(60)), 0) << run->Err();
  }
  EXPECT_NE(waiting[0]->Out().find("\theld\n"), std::string::npos) << waiting[0]->Out();
  EXPECT_NE(waiting[1]->Out().find(site_.Url("/p/1.jpg") + "\t"), std::string::npos)
      << waiting[1]->Out();
  EXPECT_NE(waiting[2]->Err().find("增加成功"), std::string::npos) << waiting[2]->Err();
}

TEST_F(EngineCliTest, ListOptionsDownloadNothing) {
  ServeGallery();
  std::vector<std::string> args = GalleryArgs();
  args.insert(args.end(), {"--thunder", "--aria2", "--referer"});
  ASSERT_EQ(Run(args), 0) << err_;
  EXPECT_EQ(PictureRequests(), 0u);
  const std::filesystem::path album = save_ / "Cli Album";
  EXPECT_EQ(ReadFileBytes(album / "Cli Album.lst"),
            site_.Url("/p/1.jpg") + "\r\n" + site_.Url("/p/2.jpg") + "\r\n" +
                site_.Url("/p/3.jpg") + "\r\n" + site_.Url("/p/4.jpg") + "\r\n");
  const std::string aria2 = ReadFileBytes(album / "Cli Album.aria2.txt");
  EXPECT_NE(aria2.find(site_.Url("/p/4.jpg")), std::string::npos) << aria2;
  EXPECT_NE(aria2.find("Referer: " + site_.Url("/g/02.html")), std::string::npos) << aria2;
}

TEST_F(EngineCliTest, ListThatCannotBeWrittenIsNamedOnStderrWithExitStatus4) {
  ServeGallery();
  const std::filesystem::path lst = save_ / "Cli Album" / "Cli Album.lst";
  std::filesystem::create_directories(lst);  // a folder in the list's place
  std::vector<std::string> args = GalleryArgs();
  args.push_back("--thunder");
  EXPECT_EQ(Run(args), 4) << err_;
  EXPECT_NE(err_.find("文件未写入\t\t" + lst.string() + "\t无法写入文件：Is a directory\n"),
            std::string::npos)
      << err_;
  EXPECT_NE(err_.find("，有文件未能写入\n"), std::string::npos) << err_;
}

TEST_F(EngineCliTest, StoredRuleSetByName) {
  site_.Add("/lazy.html",
            "<title>Lazy</title><img src=\"blank.gif\" data-src=\"" + site_.Url("/p/1.jpg") + "\">",
            200, "text/html");
  site_.Add("/p/1.jpg", kJpeg);
  ASSERT_EQ(Run({"--list-types"}), 0) << err_;
  EXPECT_NE(out_.find("\t延迟加载图片（data-src）\n"), std::string::npos) << out_;
  ASSERT_EQ(Run({site_.Url("/lazy.html"), "--type", "延迟加载图片（data-src）", "--save",
                 save_.string()}),
            0)
      << err_;
  EXPECT_EQ(ReadFileBytes(save_ / "Lazy" / "1.jpg"), kJpeg);
  EXPECT_EQ(PictureRequests(), 1u);
}

// A gallery below the site's root, written as real ones are: full-size links and thumbnails,
// root-relative, protocol-relative (back to this same host and port), "../" and relative.
TEST_F(EngineCliTest, LinksResolveAsInABrowser) {
  const std::string host = site_.Url("/").substr(std::string("http:").size());  // "//127.0.0.1:N/"
  site_.Add("/gallery/2024/01.html",
            "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Walk</title>\n"
            "<link rel=\"icon\" href=\"/favicon.jpg\"></head>\n<body>\n"
            "<a href=\"/gallery/big/1.jpg\"><img src=\"/gallery/small/1.jpg\"></a>\n"
            "<a href=\"" +
                host + "gallery/big/2.JPG\"><img src=\"" + host +
                "gallery/small/2.jpg\"></a>\n</body></html>\n",
            200, "text/html; charset=utf-8");
  site_.Add("/gallery/2024/02.html",
            "<html><head><title>Walk 2</title></head><body>\n"
            "<a href=\"../big/3.jpeg\"><img src=\"../small/3.jpg\"></a>\n"
            "<a href=\"" +
                site_.Url("/gallery/big/4.jpg") +
                "\" class=\"full\"><img src=\"thumbs/4.jpg\"></a>\n</body></html>\n",
            200, "text/html; charset=utf-8");
  for (const char* path :
       {"/gallery/big/1.jpg", "/gallery/big/2.JPG", "/gallery/big/3.jpeg", "/gallery/big/4.jpg"}) {
    site_.Add(path, kJpeg + "big " + path);
  }
  for (const char* path : {"/gallery/small/1.jpg", "/gallery/small/2.jpg", "/gallery/small/3.jpg",
                           "/gallery/2024/thumbs/4.jpg"}) {
    site_.Add(path, kJpeg + "small " + path);
  }
  const std::vector<std::string> range = {
      site_.Url("/gallery/2024/(*).html"), "--from", "1", "--to", "2", "--width", "2"};
  const auto args = [&range](std::vector<std::string> more) {
    more.insert(more.begin(), range.begin(), range.end());
    return more;
  };

  ASSERT_EQ(Run(args({"--type", "大图链接（jpg）", "--save", (work_.path() / "big").string()})), 0)
      << err_;
  const std::filesystem::path big = work_.path() / "big" / "Walk";
  EXPECT_EQ(ReadFileBytes(big / "1.jpg"), kJpeg + "big /gallery/big/1.jpg");
  EXPECT_EQ(ReadFileBytes(big / "2.jpg"), kJpeg + "big /gallery/big/2.JPG");
  EXPECT_EQ(ReadFileBytes(big / "3.jpg"), kJpeg + "big /gallery/big/3.jpeg");
  EXPECT_EQ(ReadFileBytes(big / "4.jpg"), kJpeg + "big /gallery/big/4.jpg");
  EXPECT_FALSE(std::filesystem::exists(big / "5.jpg"));  // the icon of the page's head

  // Without --type, the automatic rule set takes the full-size pictures the links name in place
  // of their thumbnails.
  ASSERT_EQ(Run(args({"--save", (work_.path() / "auto").string()})), 0) << err_;
  const std::filesystem::path automatic = work_.path() / "auto" / "Walk";
  EXPECT_EQ(ReadFileBytes(automatic / "1.jpg"), kJpeg + "big /gallery/big/1.jpg");
  EXPECT_EQ(ReadFileBytes(automatic / "2.jpg"), kJpeg + "big /gallery/big/2.JPG");
  EXPECT_EQ(ReadFileBytes(automatic / "3.jpg"), kJpeg + "big /gallery/big/3.jpeg");
  EXPECT_EQ(ReadFileBytes(automatic / "4.jpg"), kJpeg + "big /gallery/big/4.jpg");
  EXPECT_FALSE(std::filesystem::exists(automatic / "5.jpg"));

  // --kstart alone keeps the default keyword after it.
  ASSERT_EQ(Run(args({"--kstart", "src=\"", "--save", (work_.path() / "small").string()})), 0)
      << err_;
  const std::filesystem::path small = work_.path() / "small" / "Walk";
  EXPECT_EQ(ReadFileBytes(small / "1.jpg"), kJpeg + "small /gallery/small/1.jpg");
  EXPECT_EQ(ReadFileBytes(small / "2.jpg"), kJpeg + "small /gallery/small/2.jpg");
  EXPECT_EQ(ReadFileBytes(small / "3.jpg"), kJpeg + "small /gallery/small/3.jpg");
  EXPECT_EQ(ReadFileBytes(small / "4.jpg"), kJpeg + "small /gallery/2024/thumbs/4.jpg");
  for (const std::string& path : site_.Paths()) {
    EXPECT_FALSE(path.starts_with("/gallery/2024/gallery/")) << path;
  }

  // Rule sets written for the folder join keep it with one line of "tarnwick.ini".
  WriteFileBytes(work_.path() / "tarnwick.ini", "[pages]\naddress_resolution = folder\n");
  Run(args({"--kstart", "src=\"", "--save", (work_.path() / "joined").string()}));
  const std::vector<std::string> paths = site_.Paths();
  EXPECT_NE(std::find(paths.begin(), paths.end(), "/gallery/2024/gallery/small/1.jpg"),
            paths.end());
}

// A gallery of twenty pages as sites build them, each with four pictures written four ways (a
// root-relative .JPG, a relative .jpeg, a lazy .webp behind a data: placeholder, a srcset whose
// full-size entry is a .png), a thumbnail linked to one of them, the site's logo, a script and a
// tracker, and a "下一页" link; one page gzip-encoded, one GBK named only in its <meta>, one
// picture gone. One command with no rule set given, from the first page, saves every picture
// there is once, the logo once, and nothing else.
TEST_F(EngineCliTest, OneCommandSavesAWholeGalleryFromItsFirstPage) {
  constexpr int kPages = 20;
  std::vector<std::string> pictures;
  for (int n = 1; n <= kPages; ++n) {
    const std::string p = std::to_string(n);
    std::string page =
        std::string(n == 7 ? "<meta charset=\"gbk\">" : "<meta charset=\"utf-8\">") +
        "<title>花园 " + p +
        "</title><script src=\"/static/app.js\"></script>"
        "<a href=\"/\"><img src=\"/static/logo.png\" alt=\"花园\"></a>"
        "<a href=\"/photos/" +
        p + "-1.JPG\"><img src=\"/thumbs/" + p +
        "-1.jpg\"></a>"
        "<img src=\"/photos/" +
        p +
        "-1.JPG\" alt=\"第一张\">"
        "<img src=\"" +
        p +
        "-2.jpeg\">"
        "<img src=\"data:image/gif;base64,R0lGODlhAQABAAAAACw=\" data-src=\"/photos/" +
        p +
        "-3.webp\">"
        "<img src=\"/photos/" +
        p + "-4-480.jpg\" srcset=\"/photos/" + p + "-4-480.jpg 480w, /photos/" + p +
        "-4.png 1600w\">"
        "<img src=\"/pixel.gif?p=" +
        p +
        "\" width=\"1\" height=\"1\">"
        "<a href=\"p" +
        std::to_string(n + 1) + ".html\">下一页</a>";
    if (n == kPages) {
      page.erase(page.rfind("<a href="));  // the last page has no next one
    }
    if (n == 7) {
      site_.Add("/gallery/p7.html", test::Encoded("GBK", page), 200, "text/html");
    } else if (n == 5) {
      site_.Add("/gallery/p5.html", test::GzipBytes(page), 200, "text/html",
                {{"Content-Encoding", "gzip"}});
    } else {
      site_.Add("/gallery/p" + p + ".html", page, 200, "text/html");
    }
    for (const std::string& path : {"/photos/" + p + "-1.JPG", "/gallery/" + p + "-2.jpeg",
                                    "/photos/" + p + "-3.webp", "/photos/" + p + "-4.png"}) {
      pictures.push_back(path);
      if (path != "/photos/10-3.webp") {
        site_.Add(path, kJpeg + path);
      }
    }
  }
  site_.Add("/static/logo.png", kPng);
  site_.Add("/static/app.js", "var a = 1;", 200, "application/javascript");
  ASSERT_EQ(Run({site_.Url("/gallery/p1.html"), "--follow-next", "100", "--save", save_.string()}),
            4)
      << err_;
  const std::filesystem::path album = save_ / "花园 1";
  std::vector<std::string> saved = FileNames(album);
  EXPECT_EQ(saved.size(), pictures.size());  // the pictures but the one gone, and the logo
  EXPECT_EQ(ReadFileBytes(album / "1.jpg"), kPng);
  for (size_t i = 0, number = 2; i < pictures.size(); ++i) {
    const std::filesystem::path file = album / (std::to_string(number++) + ".jpg");
    if (pictures[i] == "/photos/10-3.webp") {
      EXPECT_FALSE(std::filesystem::exists(file));
      continue;
    }
    EXPECT_EQ(ReadFileBytes(file), kJpeg + pictures[i]) << pictures[i];
  }
  // The picture gone is the one failure; no script, placeholder, tracker or thumbnail was asked.
  const std::string failure = "tarnwick-cli: 图片未保存\t" + site_.Url("/photos/10-3.webp") + "\t" +
                              (album / "40.jpg").string() + "\t服务器返回 HTTP 404\n";
  EXPECT_NE(err_.find(failure), std::string::npos) << err_;
  EXPECT_EQ(err_.find("图片未保存"), err_.rfind("图片未保存")) << err_;
  EXPECT_EQ(err_.find("网页未读取"), std::string::npos) << err_;
  for (const std::string& path : site_.Paths()) {
    EXPECT_FALSE(path.starts_with("/static/app") || path.starts_with("/thumbs/") ||
                 path.starts_with("/pixel") || path.find("-480") != std::string::npos)
        << path;
  }
}

TEST_F(EngineCliTest, ListTypesVerboseShowsTheKeywords) {
  ASSERT_EQ(Run({"--list-types", "-v"}), 0) << err_;
  // The automatic rule set comes first; its marker keywords are shown as what they are.
  EXPECT_TRUE(
      out_.starts_with("0\t自动识别（网页中的图片）\n"
                       "\t--kstart\t（自动识别）\n"
                       "\t--kend\t（自动识别）\n"
                       "\t--include\t\n"))
      << out_;
  EXPECT_EQ(out_.find("\xEF\xB7\x90"), std::string::npos);  // U+FDD0, the marker
  EXPECT_NE(out_.find("\t大图链接（jpg）\n"
                      "\t--kstart\thref=\"\n"
                      "\t--kend\t\"\n"
                      "\t--include\t.jpg|.jpeg|.JPG|.JPEG\n"
                      "\t--exclude\t\n"
                      "\t--old\t\n"
                      "\t--new\t\n"
                      "\t--html-start\t<body\n"
                      "\t--html-end\t\n"),
            std::string::npos)
      << out_;
  ASSERT_EQ(Run({"--list-types"}), 0) << err_;
  EXPECT_EQ(out_.find("--kstart"), std::string::npos) << out_;
}

TEST_F(EngineCliTest, ErrorsGiveTheirExitStatus) {
  site_.Add("/empty.html", "<title>Nothing</title><p>no pictures</p>", 200, "text/html");
  WriteFileBytes(work_.path() / "file", "x");
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string message;  // expected on stderr
  };
  const std::string page = site_.Url("/empty.html");
  for (const Case& c : std::vector<Case>{
           {{}, 2, "需要网址"},
           {{page, "--width", "300"}, 2, "--width"},
           {{page, "--bogus"}, 2, "未知选项 --bogus（见 --help）"},
           {{page, "--frm", "2"}, 2, "未知选项 --frm，是不是 --from？"},
           {{page, "--kstrat", "x"}, 2, "是不是 --kstart？"},
           {{page, "--save", (work_.path() / "file" / "sub").string()}, 1, "无法创建保存路径"},
           // The system's reason why.
           {{page, "--save", (work_.path() / "file" / "sub").string()},
            1,
            "文件未写入\t\t" + (work_.path() / "file").string() +
                "\t无法创建文件夹：Not a directory\n"},
           {{page, "--kstart", ""}, 1, "网址前面的关键字和网址后面的关键字都必须填写"},
           // The command line is checked before anything is fetched.
           {{site_.Url("/(*).html"), "--from", "3", "--to", "2"}, 2, "起始页码不能大于结束页码"},
           {{site_.Url("/(*).html")}, 2, "含有 (*)：请用 --from 和 --to 给出页码范围"},
           {{"not a url"}, 2, "不是网址（应以 http:// 或 https:// 开头）：not a url"},
           {{page, "ftp://host/x"}, 2, "不是网址"},
           {{"-i", (work_.path() / "missing").string()}, 2, "无法读取"},
           {{page, "--type", "no such type"}, 1, "no such type"},
           {{page, "--save", save_.string()}, 3, ""}}) {
    EXPECT_EQ(Run(c.args), c.code) << c.message << "\n" << err_;
    EXPECT_NE(err_.find(c.message), std::string::npos) << err_;
  }
  ASSERT_EQ(Run({"--help"}), 0);
  EXPECT_NE(out_.find("--cookies"), std::string::npos);
  EXPECT_NE(out_.find("Exit status"), std::string::npos);
}

TEST_F(EngineCliTest, CookieFileIsSentAndSavedBack) {
  ServeGallery();
  const std::filesystem::path cookies = work_.path() / "cookies.txt";
  WriteFileBytes(cookies, "127.0.0.1\tFALSE\t/\tFALSE\t0\tsession\tabc123\n");
  std::vector<std::string> args = GalleryArgs();
  args.insert(args.end(), {"--cookies", cookies.string()});
  ASSERT_EQ(Run(args), 0) << err_;
  size_t withCookie = 0;
  for (const PictureSite::Seen& seen : site_.Requests()) {
    const auto it = seen.headers.find("Cookie");
    withCookie +=
        it != seen.headers.end() && it->second.find("session=abc123") != std::string::npos;
  }
  EXPECT_EQ(withCookie, site_.Requests().size());
  EXPECT_NE(ReadFileBytes(cookies).find("abc123"), std::string::npos);
}

// A --cookies file that cannot be read (or is no cookies.txt) stops the run before any request,
// with the file and the reason, and is left as it was.
TEST_F(EngineCliTest, CookieFileThatCannotBeReadStopsTheRunAndStaysAsItWas) {
  ServeGallery();
  std::mt19937 random(4);
  std::string noise(4096, '\0');
  for (char& c : noise) {
    c = static_cast<char>(random());
  }
  WriteFileBytes(work_.path() / "noise.bin", noise);
  std::filesystem::create_directory(work_.path() / "folder");
  ASSERT_EQ(mkfifo((work_.path() / "fifo").c_str(), 0600), 0);
  const std::pair<const char*, const char*> cases[] = {
      {"noise.bin", "不是 Netscape cookies.txt 格式"},
      {"folder", "不是普通文件"},
      {"fifo", "不是普通文件"},
  };
  for (const auto& [name, reason] : cases) {
    const std::filesystem::path file = work_.path() / name;
    std::vector<std::string> args = GalleryArgs();
    args.insert(args.end(), {"--cookies", file.string()});
    EXPECT_EQ(Run(args), 1) << name << ": " << err_;
    EXPECT_NE(err_.find("无法读取 Cookie 文件：" + file.string() + "（" + reason + "）"),
              std::string::npos)
        << err_;
  }
  EXPECT_EQ(ReadFileBytes(work_.path() / "noise.bin"), noise);
  EXPECT_TRUE(std::filesystem::is_fifo(work_.path() / "fifo"));
  EXPECT_TRUE(site_.Requests().empty());
}

// The window and two runs that use one cookie file at once lose nothing: the window has loaded
// five cookies, the runs (started together) each bring their own, and the window's save keeps
// theirs with its own change and removal. A line the runs do not take stays, and the file,
// reached through a link, stays private.
TEST_F(EngineCliTest, CookieFileSharedWithTheWindowAndAnotherRunLosesNothing) {
  const std::filesystem::path real = work_.path() / "jar.txt";
  std::string text = "# Netscape HTTP Cookie File\nnot a cookie line\n";
  for (const char* name : {"w1", "w2", "w3", "w4", "w5"}) {
    text += std::string("127.0.0.1\tFALSE\t/\tFALSE\t0\t") + name + "\twindow\n";
  }
  WriteFileBytes(real, text);
  const std::filesystem::path cookies = work_.path() / "cookies.txt";
  std::filesystem::create_symlink(real, cookies);
  CookieStore window;
  ASSERT_EQ(window.Load(FromUtf8(cookies.string())).cookies, 5u);

  site_.Add("/p/1.jpg", kJpeg + "1");
  for (const char* run : {"a", "b"}) {
    std::vector<std::pair<std::string, std::string>> setCookies;
    for (int i = 1; i <= 2; ++i) {
      setCookies.emplace_back("Set-Cookie", run + std::to_string(i) + "=cli; Path=/");
    }
    site_.Add(std::string("/") + run + ".html", "<img src=\"/p/1.jpg\">", 200, "text/html",
              setCookies);
  }
  std::unique_ptr<CliProcess> runs[2];
  for (int i = 0; i < 2; ++i) {
    const std::string name = i == 0 ? "a" : "b";
    const std::filesystem::path folder = work_.path() / ("run-" + name);
    std::filesystem::create_directories(folder);
    runs[i] = std::make_unique<CliProcess>(
        folder,
        std::vector<std::string>{site_.Url("/" + name + ".html"), "--save",
                                 (folder / "saved").string(), "--cookies", cookies.string()},
        configHome_);
  }
  for (const auto& run : runs) {
    EXPECT_EQ(run->WaitFor(std::chrono::seconds(60)), 0) << run->Err();
  }
  CookieStore between;
  ASSERT_EQ(between.Load(FromUtf8(cookies.string())).cookies, 9u);

  Cookie changed;
  changed.domain = "127.0.0.1";
  changed.name = "w1";
  changed.value = "signed in again";
  window.Add(changed);
  changed.name = "w2";
  changed.expires = 1;  // the site removed it
  window.Add(changed);
  const CookieFileResult saved = window.Save(FromUtf8(cookies.string()));
  ASSERT_TRUE(saved.written) << ToUtf8(saved.reason);

  CookieStore after;
  ASSERT_EQ(after.Load(FromUtf8(cookies.string())).unreadLines, 1u);
  std::map<std::string, std::string> values;
  for (const Cookie& cookie : after.Cookies()) {
    values[cookie.name] = cookie.value;
  }
  EXPECT_EQ(values, (std::map<std::string, std::string>{{"a1", "cli"},
                                                        {"a2", "cli"},
                                                        {"b1", "cli"},
                                                        {"b2", "cli"},
                                                        {"w1", "signed in again"},
                                                        {"w3", "window"},
                                                        {"w4", "window"},
                                                        {"w5", "window"}}));
  EXPECT_TRUE(std::filesystem::is_symlink(cookies));
  EXPECT_NE(ReadFileBytes(real).find("\nnot a cookie line\n"), std::string::npos);
  struct stat info {};
  ASSERT_EQ(stat(real.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The proxy of tarnwick.ini carries pages and pictures; an unusable one stops the run before any
// request is sent.
TEST_F(EngineCliTest, ProxySettingCarriesTheRun) {
  test::HttpTestServer proxy;
  proxy.Serve("http://gallery.tarnwick.invalid/01.html",
              "<title>Proxied</title><img src=\"http://gallery.tarnwick.invalid/1.jpg\">");
  proxy.Serve("http://gallery.tarnwick.invalid/1.jpg", kJpeg, "image/jpeg");
  const std::filesystem::path ini = work_.path() / "tarnwick.ini";
  WriteFileBytes(ini, "[network]\nproxy = 127.0.0.1:" + std::to_string(proxy.Port()) + "\n");
  const std::vector<std::string> args = {"http://gallery.tarnwick.invalid/01.html", "--save",
                                         save_.string()};
  ASSERT_EQ(Run(args), 0) << err_;
  EXPECT_EQ(ReadFileBytes(save_ / "Proxied" / "1.jpg"), kJpeg);
  EXPECT_EQ(proxy.Requests().size(), 2u);

  WriteFileBytes(ini, "[network]\nproxy = proxy.example.test\n");
  EXPECT_EQ(Run(args), 1);
  EXPECT_NE(err_.find("代理设置"), std::string::npos) << err_;
  EXPECT_EQ(proxy.Requests().size(), 2u);
}

TEST_F(EngineCliTest, InterruptStopsCleanlyWithoutPartialFiles) {
  site_.Add("/s.html",
            "<title>Stall</title><img src=\"" + site_.Url("/p/1.jpg") + "\"><img src=\"" +
                site_.Url("/p/2.jpg") + "\">",
            200, "text/html");
  site_.Add("/p/1.jpg", kJpeg);
  site_.AddStall("/p/2.jpg", kJpeg + std::string(400000, 'z'));
  CliProcess process(work_.path(), {site_.Url("/s.html"), "--save", save_.string()});
  ASSERT_TRUE(site_.WaitForWaiting(1));
  ASSERT_TRUE(site_.WaitForRequests(2));  // the page and the first picture answered
  process.Signal(SIGINT);
  EXPECT_EQ(process.Wait(), 130) << process.Err();
  const std::filesystem::path album = save_ / "Stall";
  EXPECT_FALSE(std::filesystem::exists(album / "2.jpg"));
  for (const auto& entry : std::filesystem::directory_iterator(album)) {
    EXPECT_EQ(entry.path().filename(), "1.jpg");
  }
  // The end line says the run was stopped, and counts what was saved (the first picture, unless
  // the stop came before its file was) apart from what was not.
  const std::string saved = std::filesystem::exists(album / "1.jpg") ? "1" : "0";
  const std::string left = saved == "1" ? "1" : "2";
  EXPECT_NE(process.Err().find(":下载已停止，保存图片" + saved + "张，未下载" + left + "张，共 "),
            std::string::npos)
      << process.Err();
}

// A picture that is not saved is named on stderr and makes the exit status 4; the end line
// counts it.
TEST_F(EngineCliTest, FailedPicturesAreNamedAndGiveExitStatusFour) {
  ServePage("/a.html", "Broken", {"/p/1.jpg", "/p/404.jpg", "/p/3.jpg"});
  site_.Add("/p/1.jpg", kJpeg + "1");
  site_.Add("/p/404.jpg", "<html>not here</html>", 404, "text/html");
  site_.Add("/p/3.jpg", kJpeg + "3");
  ASSERT_EQ(Run({site_.Url("/a.html"), "--save", save_.string()}), 4) << err_;
  const std::filesystem::path album = save_ / "Broken";
  EXPECT_EQ(FileNames(album), (std::vector<std::string>{"1.jpg", "3.jpg"}));
  EXPECT_EQ(NoteLines(err_), "tarnwick-cli: 图片未保存\t" + site_.Url("/p/404.jpg") + "\t" +
                                 (album / "2.jpg").string() + "\t服务器返回 HTTP 404\n");
  // The end line counts the pictures saved, and the failed one apart.
  EXPECT_TRUE(std::regex_search(
      err_, std::regex(R"(:下载结束，保存图片2张，失败1张，共 \d+ B，用时 \d+s\n)")))
      << err_;
}

// Nothing can be written where the album folder should be (a file of that name is there; as root
// that is what stops a write, unlike permissions): each picture says why, with the system's text.
TEST_F(EngineCliTest, PicturesThatCannotBeWrittenSayWhy) {
  ServePage("/a.html", "Blocked", {"/p/1.jpg", "/p/2.jpg"});
  site_.Add("/p/1.jpg", kJpeg);
  site_.Add("/p/2.jpg", kJpeg);
  std::filesystem::create_directories(save_);
  WriteFileBytes(save_ / "Blocked", "a file, not a folder");
  ASSERT_EQ(Run({site_.Url("/a.html"), "--save", save_.string()}), 4) << err_;
  EXPECT_EQ(ReadFileBytes(save_ / "Blocked"), "a file, not a folder");
  // The album folder cannot be made, and says so.
  EXPECT_NE(err_.find("文件未写入\t\t" + (save_ / "Blocked").string() +
                      "/\t无法创建文件夹：Not a directory\n"),
            std::string::npos)
      << err_;
  const std::string reason = "\t无法写入文件：Not a directory\n";
  EXPECT_NE(err_.find("\t" + (save_ / "Blocked" / "1.jpg").string() + reason), std::string::npos)
      << err_;
  EXPECT_NE(err_.find("\t" + (save_ / "Blocked" / "2.jpg").string() + reason), std::string::npos)
      << err_;
  EXPECT_NE(err_.find("保存图片0张，失败2张，共 0 B，用时 "), std::string::npos) << err_;
  if (geteuid() != 0) {  // a folder without write permission stops everyone but root
    std::filesystem::remove(save_ / "Blocked");
    std::filesystem::create_directory(save_ / "Blocked");
    std::filesystem::permissions(
        save_ / "Blocked", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    ASSERT_EQ(Run({site_.Url("/a.html"), "--save", save_.string()}), 4) << err_;
    EXPECT_NE(err_.find("\t无法写入文件：Permission denied\n"), std::string::npos) << err_;
  }
}

// A second run into the same album keeps the first run's files; with --skip-existing it completes
// the album and fetches only what is missing.
TEST_F(EngineCliTest, RerunKeepsEveryFileAndSkipExistingCompletesTheAlbum) {
  ServePage("/a.html", "Again", {"/p/1.jpg", "/p/2.jpg"});
  site_.Add("/p/1.jpg", kJpeg + "first 1");
  site_.Add("/p/2.jpg", kJpeg + "first 2");
  ASSERT_EQ(Run({site_.Url("/a.html"), "--save", save_.string()}), 0) << err_;
  const std::filesystem::path album = save_ / "Again";

  site_.Add("/p/1.jpg", kJpeg + "second 1");
  site_.Add("/p/2.jpg", kJpeg + "second 2");
  ASSERT_EQ(Run({site_.Url("/a.html"), "--save", save_.string()}), 0) << err_;
  EXPECT_EQ(FileNames(album),
            (std::vector<std::string>{"1 (1).jpg", "1.jpg", "2 (1).jpg", "2.jpg"}));
  EXPECT_EQ(ReadFileBytes(album / "1.jpg"), kJpeg + "first 1");
  EXPECT_EQ(ReadFileBytes(album / "2 (1).jpg"), kJpeg + "second 2");

  // Complete an album that lost a picture: only the missing one is fetched.
  std::filesystem::remove(album / "2.jpg");
  const size_t before = PictureRequests();
  ASSERT_EQ(Run({site_.Url("/a.html"), "--save", save_.string(), "--skip-existing"}), 0) << err_;
  EXPECT_EQ(PictureRequests(), before + 1);
  EXPECT_EQ(ReadFileBytes(album / "1.jpg"), kJpeg + "first 1");
  EXPECT_EQ(ReadFileBytes(album / "2.jpg"), kJpeg + "second 2");
  EXPECT_EQ(FileNames(album).size(), 4u);
  EXPECT_EQ(NoteLines(err_), "") << err_;

  // The option of tarnwick.ini does the same; --no-skip-existing overrides it for one run.
  WriteFileBytes(work_.path() / "tarnwick.ini", "[download]\nskip_existing = true\n");
  ASSERT_EQ(Run({site_.Url("/a.html"), "--save", save_.string()}), 0) << err_;
  EXPECT_EQ(FileNames(album).size(), 4u);
  ASSERT_EQ(Run({site_.Url("/a.html"), "--save", save_.string(), "--no-skip-existing"}), 0) << err_;
  EXPECT_EQ(FileNames(album).size(), 6u);
}

TEST_F(EngineCliTest, PictureThatStallsFailsAfterTheStallLimit) {
  ServePage("/a.html", "Stall", {"/p/1.jpg", "/p/2.jpg"});
  site_.Add("/p/1.jpg", kJpeg);
  site_.AddStall("/p/2.jpg", kJpeg + std::string(100000, 's'));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Run({site_.Url("/a.html"), "--save", save_.string(), "--stall-timeout", "1"}), 4)
      << err_;
  // Well below the 20 s of anything else that could have ended it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  EXPECT_NE(err_.find(site_.Url("/p/2.jpg")), std::string::npos) << err_;
  EXPECT_NE(err_.find("\t1 秒内没有收到数据\n"), std::string::npos) << err_;
  EXPECT_EQ(FileNames(save_ / "Stall"), std::vector<std::string>{"1.jpg"});
}

// A second run into an album with --fix-format gives its pictures their real extensions too,
// though the first run's pictures hold those names; names from addresses keep the extension
// they have.
TEST_F(EngineCliTest, FormatFixOfASecondRunIntoTheAlbum) {
  const std::string webp("RIFF\x10\0\0\0WEBPVP8 ", 16);
  ServePage("/a.html", "Twice", {"/p/1.jpg", "/p/2.jpg", "/p/logo.png", "/p/b.JPG"});
  site_.Add("/p/1.jpg", kPng);
  site_.Add("/p/2.jpg", webp);
  site_.Add("/p/logo.png", kPng);
  site_.Add("/p/b.JPG", kJpeg);
  const std::filesystem::path album = save_ / "Twice";
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(Run({site_.Url("/a.html"), "--save", save_.string(), "--fix-format"}), 0) << err_;
  }
  EXPECT_EQ(FileNames(album),
            (std::vector<std::string>{"1 (1).png", "1.png", "2 (1).webp", "2.webp", "3 (1).png",
                                      "3.png", "4 (1).jpg", "4.jpg"}));
  for (const char* name : {"1.png", "1 (1).png"}) {
    EXPECT_EQ(ReadFileBytes(album / name), kPng) << name;
  }

  const std::filesystem::path named = save_ / "named";
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(Run({site_.Url("/a.html"), "--save", named.string(), "--fix-format", "--name-mode",
                   "address"}),
              0)
        << err_;
  }
  EXPECT_EQ(FileNames(named / "Twice"),
            (std::vector<std::string>{"1 (1).png", "1.png", "2 (1).webp", "2.webp", "b (1).JPG",
                                      "b.JPG", "logo (1).png", "logo.png"}));
}

// The largest picture of tarnwick.ini fails a larger one, whatever it announces; the command line
// lifts the bound for one run.
TEST_F(EngineCliTest, PictureLargerThanTheSizeLimitFails) {
  ServePage("/a.html", "Large", {"/p/1.jpg", "/p/2.jpg"});
  site_.Add("/p/1.jpg", kJpeg);
  site_.Add("/p/2.jpg", kJpeg + std::string((1 << 20) + 1, 'l'));
  WriteFileBytes(work_.path() / "tarnwick.ini", "[download]\npicture_size_limit = 1\n");
  ASSERT_EQ(Run({site_.Url("/a.html"), "--save", save_.string()}), 4) << err_;
  EXPECT_EQ(NoteLines(err_), "tarnwick-cli: 图片未保存\t" + site_.Url("/p/2.jpg") + "\t" +
                                 (save_ / "Large" / "2.jpg").string() + "\t超过最大大小 1 MB\n");
  EXPECT_EQ(FileNames(save_ / "Large"), std::vector<std::string>{"1.jpg"});
  ASSERT_EQ(Run({site_.Url("/a.html"), "--save", save_.string(), "--picture-size-limit", "0"}), 0)
      << err_;
  EXPECT_EQ(FileNames(save_ / "Large").size(), 3u);
}

// The download dialog's values do what they say: --threads is the most pictures at once, the
// smallest and largest picture drop the pictures outside them (skipped, not failed), and a 503
// is tried again --retries times; the politeness options are checked.
TEST_F(EngineCliTest, DownloadParametersAndPolitenessOptionsApply) {
  ServePage("/a.html", "Sizes", {"/p/1.jpg", "/p/2.jpg", "/p/3.jpg", "/p/4.jpg", "/p/5.jpg"});
  site_.Add("/p/1.jpg", kJpeg + std::string(10 * 1024, 's'));  // under 20 K
  site_.Add("/p/2.jpg", kJpeg + std::string(30 * 1024, 'f'));  // kept
  site_.Add("/p/3.jpg", kJpeg + std::string(60 * 1024, 'l'));  // over 50 K
  site_.Add("/p/4.jpg", kJpeg + std::string(25 * 1024, 'g'));  // kept
  site_.Add("/p/5.jpg", kJpeg + std::string(40 * 1024, 'h'));  // kept
  ASSERT_EQ(Run({site_.Url("/a.html"), "--save", save_.string(), "--threads", "2", "--min-size",
                 "20", "--max-size", "50", "--wait", "0.05", "--limit-rate", "10M"}),
            0)
      << err_;
  EXPECT_EQ(FileNames(save_ / "Sizes"), (std::vector<std::string>{"2.jpg", "4.jpg", "5.jpg"}));
  EXPECT_LE(site_.MaxInFlight(), 2u);
  EXPECT_EQ(err_.find("图片未保存"), std::string::npos) << err_;
  EXPECT_EQ(err_.find("网页未读取"), std::string::npos) << err_;

  for (const std::vector<std::string>& bad : {std::vector<std::string>{"--retries", "101"},
                                              {"--per-host", "0"},
                                              {"--per-host", "16"},
                                              {"--wait", "soon"},
                                              {"--limit-rate", "1MB"},
                                              {"--random-wait", "--no-random-wait"},
                                              {"--retry-after-limit", "86401"}}) {
    std::vector<std::string> line{site_.Url("/a.html")};
    line.insert(line.end(), bad.begin(), bad.end());
    EXPECT_EQ(Run(line), 2) << bad[0];
  }
}

// With --archive a second run, even into another folder, downloads nothing: every picture is
// skipped as recorded; one whose file is gone is fetched again. Two identical pictures of one
// album keep one file.
TEST_F(EngineCliTest, ArchiveSkipsWhatIsDoneAndKeepsOneCopyOfAPicture) {
  ServePage("/a.html", "Archived", {"/p/1.jpg", "/p/2.jpg", "/p/3.jpg", "/p/4.jpg"});
  site_.Add("/p/1.jpg", kJpeg + "1");
  site_.Add("/p/2.jpg", kJpeg + "2");
  site_.Add("/p/3.jpg", kJpeg + "1");  // the same picture as 1.jpg
  site_.Add("/p/4.jpg", kJpeg + "4");
  ASSERT_EQ(Run({site_.Url("/a.html"), "--save", save_.string(), "--archive"}), 0) << err_;
  EXPECT_EQ(FileNames(save_ / "Archived"), (std::vector<std::string>{"1.jpg", "2.jpg", "4.jpg"}));
  EXPECT_EQ(PictureRequests(), 4u);
  // In the working folder, made for it at this first start.
  EXPECT_TRUE(std::filesystem::exists(configHome_ / "tarnwick" / "downloaded.sqlite"));

  const std::filesystem::path other = work_.path() / "other";
  ASSERT_EQ(Run({site_.Url("/a.html"), "--save", other.string(), "--archive"}), 0) << err_;
  EXPECT_EQ(PictureRequests(), 4u + 1u);  // only 3.jpg, kept nowhere, is asked again
  EXPECT_EQ(FileNames(other / "Archived"), std::vector<std::string>{"3.jpg"});

  std::filesystem::remove(save_ / "Archived" / "2.jpg");
  ASSERT_EQ(Run({site_.Url("/a.html"), "--save", save_.string(), "--archive", "--no-dedupe"}), 0)
      << err_;
  // Only 2.jpg again: 3.jpg is done, in the other folder.
  EXPECT_EQ(PictureRequests(), 5u + 1u);
  EXPECT_EQ(FileNames(save_ / "Archived"), (std::vector<std::string>{"1.jpg", "2.jpg", "4.jpg"}));

  // A named file is used instead of the default: it holds nothing yet.
  const std::filesystem::path file = work_.path() / "elsewhere.sqlite";
  ASSERT_EQ(Run({site_.Url("/a.html"), "--save", (work_.path() / "third").string(), "--archive",
                 file.string()}),
            0)
      << err_;
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(PictureRequests(), 6u + 4u);
  EXPECT_EQ(Run({site_.Url("/a.html"), "--archive", "--no-archive"}), 2);
}

// Ctrl-C while a page is still being read ends the run at once, and says so at once.
TEST_F(EngineCliTest, InterruptWhileAPageIsReadEndsTheRunAtOnce) {
  site_.AddGated("/slow.html", "<title>Slow</title><img src=\"" + site_.Url("/p/1.jpg") + "\">");
  ServePage("/next.html", "Next", {"/p/1.jpg"});
  // The address after it is not started.
  CliProcess process(work_.path(),
                     {site_.Url("/slow.html"), site_.Url("/next.html"), "--save", save_.string()});
  ASSERT_TRUE(site_.WaitForWaiting(1));
  process.Signal(SIGINT);
  // The page would hold the run for its 20 s limit; the stop ends it long before.
  EXPECT_EQ(process.WaitFor(std::chrono::seconds(10)), 130) << process.Err();
  EXPECT_NE(process.Err().find("正在停止"), std::string::npos) << process.Err();
  EXPECT_NE(process.Err().find("下载已停止，保存图片0张，共 0 B，用时 "), std::string::npos)
      << process.Err();
  EXPECT_EQ(PictureRequests(), 0u);
  const std::vector<std::string> paths = site_.Paths();
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "/next.html"), 0);
}

// Pages that would be lost by a wrong compression or character-set guess.
TEST_F(EngineCliTest, PagesAreDecodedByTheirOwnLabels) {
  struct Case {
    const char* label;
    std::string body;
    std::string contentType;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string album;
  };
  const std::string page = "<title>相簿</title><img src=\"" + site_.Url("/p/1.jpg") + "\">";
  const Case cases[] = {
      {"gzip in another header",
       page,
       "text/html; charset=utf-8",
       {{"X-Note", "this page is not gzip-compressed"}},
       "相簿"},
      {"raw deflate",
       test::RawDeflateBytes(page),
       "text/html; charset=utf-8",
       {{"Content-Encoding", "deflate"}},
       "相簿"},
      {"Big5 labelled in a meta tag",
       Encoded("BIG5",
               "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
               "charset=big5\">" +
                   page + "</head></html>"),
       "text/html",
       {},
       "相簿"},
  };
  site_.Add("/p/1.jpg", kJpeg);
  for (const Case& c : cases) {
    site_.Add("/page.html", c.body, 200, c.contentType, c.headers);
    std::filesystem::remove_all(save_);
    ASSERT_EQ(Run({site_.Url("/page.html"), "--save", save_.string()}), 0) << c.label << err_;
    EXPECT_EQ(ReadFileBytes(save_ / c.album / "1.jpg"), kJpeg) << c.label;
  }
}

TEST_F(EngineCliTest, PrintListsThePicturesAndDownloadsNothing) {
  ServeGallery();
  std::vector<std::string> args = GalleryArgs();
  args.push_back("--print");
  ASSERT_EQ(Run(args), 0) << err_;
  const std::filesystem::path album = save_ / "Cli Album";
  std::string expected;
  for (int i = 1; i <= 4; ++i) {
    const std::string n = std::to_string(i);
    expected += site_.Url("/p/" + n + ".jpg") + "\t" + (album / (n + ".jpg")).string() + "\n";
  }
  EXPECT_EQ(out_, expected);  // the list only: the status went to stderr
  EXPECT_TRUE(std::regex_search(err_, std::regex(R"(:列出图片地址4个\n)"))) << err_;
  EXPECT_EQ(PictureRequests(), 0u);
  // Nothing is made: neither the save folder nor the album folder.
  EXPECT_FALSE(std::filesystem::exists(save_));
}

// Every field of "soft.dat" and the options of "tarnwick.ini" can be set for one run.
TEST_F(EngineCliTest, OptionsOverrideTheStoredSettingsForOneRun) {
  ServeGallery();
  AppSettings stored;
  stored.options = OPT_FIX_FORMAT | OPT_THUNDER_ONLY;
  SetFieldText(stored.namePrefix, u"stored_");
  const std::string bytes = SettingsToBytes(stored);
  WriteFileBytes(work_.path() / "soft.dat", bytes);
  std::vector<std::string> args = GalleryArgs();
  args.insert(args.end(), {"--no-thunder",   "--no-fix-format",
                           "--prefix",       "?1-",
                           "--suffix",       "_x",
                           "--find",         "x",
                           "--replace",      "y",
                           "--album-prefix", "A ",
                           "--album-suffix", " Z",
                           "--name-mode",    "address",
                           "--threads",      "3",
                           "--timeout",      "10",
                           "--min-size",     "0",
                           "--max-size",     "9000",
                           "--open-folder",  "--user-agent",
                           "TestAgent/2"});
  ASSERT_EQ(Run(args), 0) << err_;
  const std::filesystem::path album = save_ / "A Cli Album Z";
  EXPECT_EQ(FileNames(album), (std::vector<std::string>{"Cli Album-1_y.jpg", "Cli Album-2_y.jpg",
                                                        "Cli Album-3_y.jpg", "Cli Album-4_y.jpg"}));
  EXPECT_NE(out_.find("保存路径：" + album.string() + "/\n"), std::string::npos) << out_;
  for (const PictureSite::Seen& seen : site_.Requests()) {
    EXPECT_EQ(seen.headers.at("User-Agent"), "TestAgent/2") << seen.path;
  }
  EXPECT_EQ(ReadFileBytes(work_.path() / "soft.dat"), bytes);

  // --album-mode none and --name-mode number; a bad value is a command-line error.
  ASSERT_EQ(Run({site_.Url("/g/01.html"), "--save", save_.string(), "--no-thunder", "--album-mode",
                 "none", "--name-mode", "number", "--prefix", "n"}),
            0)
      << err_;
  EXPECT_TRUE(std::filesystem::exists(save_ / "n1.jpg"));
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"--name-mode", "title"},
                                              {"--threads", "16"},
                                              {"--timeout", "9"},
                                              {"--stall-timeout", "0"},
                                              {"--picture-size-limit", "4194304"},
                                              {"--picture-time-limit", "86401"},
                                              {"--skip-existing", "--no-skip-existing"}}) {
    std::vector<std::string> line{site_.Url("/g/01.html")};
    line.insert(line.end(), bad.begin(), bad.end());
    EXPECT_EQ(Run(line), 2) << bad[0];
  }
}

// "soft.dat" is read as the window reads it: a pipe or a device of that name is no settings file.
TEST_F(EngineCliTest, SettingsFileThatIsNoRegularFileIsIgnored) {
  ServeGallery();
  const std::filesystem::path file = work_.path() / "soft.dat";
  ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
  CliProcess fifo(work_.path(), GalleryArgs());
  EXPECT_EQ(fifo.WaitFor(std::chrono::seconds(60)), 0) << fifo.Err();
  std::filesystem::remove(file);
  std::filesystem::create_symlink("/dev/zero", file);
  std::filesystem::remove_all(save_);
  CliProcess zero(work_.path(), GalleryArgs());
  EXPECT_EQ(zero.WaitFor(std::chrono::seconds(60)), 0) << zero.Err();
  EXPECT_EQ(ReadFileBytes(save_ / "Cli Album" / "1.jpg"), kJpeg + "1");
}

TEST_F(EngineCliTest, RunThatReadsNoPageSaysSo) {
  site_.Add("/g/01.html", "gone", 404, "text/html");
  site_.Add("/g/02.html", "gone", 404, "text/html");
  ASSERT_EQ(Run(GalleryArgs()), 3) << err_;
  EXPECT_TRUE(
      std::regex_search(err_, std::regex(R"(保存图片0张，共 0 B，用时 \d+s，没有能读取的网页\n)")))
      << err_;
  EXPECT_NE(err_.find("无法读取网页：" + site_.Url("/g/01.html") + "（服务器返回 HTTP 404）\n"),
            std::string::npos)
      << err_;
  EXPECT_EQ(NoteLines(err_), "tarnwick-cli: 网页未读取\t" + site_.Url("/g/01.html") +
                                 "\t\t服务器返回 HTTP 404\ntarnwick-cli: 网页未读取\t" +
                                 site_.Url("/g/02.html") + "\t\t服务器返回 HTTP 404\n");
}

// The control characters of output: bytes below 0x20 other than tab and LF, DEL, and the C1
// controls in UTF-8 (C2 80 to C2 9F).
size_t RawControls(const std::string& bytes) {
  size_t n = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if ((byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7F ||
        (byte == 0xC2 && i + 1 < bytes.size() && static_cast<unsigned char>(bytes[i + 1]) >= 0x80 &&
         static_cast<unsigned char>(bytes[i + 1]) <= 0x9F)) {
      ++n;
    }
  }
  return n;
}

// A title and addresses full of terminal escapes: the album folder and the files hold none of
// them, every output line shows them written out, and the aria2 list can name the folder.
TEST_F(EngineCliTest, ControlCharactersOfTitlesAndAddressesAreNeverWrittenRaw) {
  const std::string title =
      "Evil\x1b[2J\x1b]0;pwned\x07\xc2\x9b"
      "31m";
  ServePage("/a.html", title, {"/p/1.jpg", "/p/404.jpg"});
  site_.Add("/p/1.jpg", kJpeg);
  site_.Add("/p/404.jpg", "gone", 404, "text/html");
  const std::vector<std::string> args{site_.Url("/a.html"), "--save", save_.string(),
                                      "--source-names"};
  const std::filesystem::path album = save_ / "Evil[2J]0;pwned31m";
  // --print to a pipe or a file: one line of two fields per picture.
  std::vector<std::string> print = args;
  print.push_back("--print");
  ASSERT_EQ(Run(print), 0) << err_;
  EXPECT_EQ(out_, site_.Url("/p/1.jpg") + "\t" + (album / "1.jpg").string() + "\n" +
                      site_.Url("/p/404.jpg") + "\t" + (album / "2.jpg").string() + "\n");
  EXPECT_EQ(RawControls(err_), 0u) << err_;

  ASSERT_EQ(Run(args), 4) << err_;
  EXPECT_EQ(FileNames(save_), (std::vector<std::string>{album.filename()}));
  EXPECT_EQ(FileNames(album),
            (std::vector<std::string>{"1.jpg", album.filename().string() + ".txt"}));
  EXPECT_EQ(RawControls(out_), 0u) << out_;
  EXPECT_EQ(RawControls(err_), 0u) << err_;
  EXPECT_EQ(NoteLines(err_), "tarnwick-cli: 图片未保存\t" + site_.Url("/p/404.jpg") + "\t" +
                                 (album / "2.jpg").string() + "\t服务器返回 HTTP 404\n");

  std::vector<std::string> aria2 = args;
  aria2.push_back("--aria2");
  ASSERT_EQ(Run(aria2), 0) << err_;
  EXPECT_NE(ReadFileBytes(album / (album.filename().string() + ".aria2.txt"))
                .find(" dir=" + album.string() + "/\n"),
            std::string::npos);

  // A page address that holds them is shown with them written out.
  ASSERT_EQ(Run({site_.Url("/gone.html?\x1b[2J\x1b]0;x\x07"), "--save", save_.string()}), 3)
      << err_;
  EXPECT_EQ(RawControls(out_), 0u) << out_;
  EXPECT_EQ(RawControls(err_), 0u) << err_;
  EXPECT_NE(
      err_.find("tarnwick-cli: 网页未读取\t" + site_.Url("/gone.html?\\x1b[2J\\x1b]0;x\\x07")),
      std::string::npos)
      << err_;
}

// Two runs with --source-names into one album at the same time: the source-name file is the
// whole list of one of them, never a mix of both.
TEST_F(EngineCliTest, TwoRunsIntoOneAlbumLeaveOneWholeSourceNameFile) {
  // The first page lists at once; the second waits until both runs have asked for it.
  std::vector<std::string> pictures;
  for (int i = 0; i < 150; ++i) {
    pictures.push_back("/p/" + std::to_string(i) + ".jpg");
  }
  ServePage("/g/01.html", "Shared", pictures);
  std::string second;
  for (int i = 0; i < 150; ++i) {
    second += "<img src=\"" + site_.Url("/q/" + std::to_string(i) + ".jpg") + "\">";
  }
  site_.AddGated("/g/02.html", second);
  site_.Add("/g/03.html", second, 200, "text/html");
  // Run A lists pages 01 and 02, run B pages 01 to 03: 300 lines against 450.
  const auto range = [this](const char* to) {
    return std::vector<std::string>{site_.Url("/g/(*).html"),
                                    "--from",
                                    "1",
                                    "--to",
                                    to,
                                    "--width",
                                    "2",
                                    "--save",
                                    save_.string(),
                                    "--source-names",
                                    "--thunder"};
  };
  std::filesystem::create_directories(work_.path() / "a");
  std::filesystem::create_directories(work_.path() / "b");
  CliProcess a(work_.path() / "a", range("2"), configHome_);
  CliProcess b(work_.path() / "b", range("3"), configHome_);
  EXPECT_TRUE(site_.WaitForWaiting(2));
  site_.ReleaseAll();
  ASSERT_EQ(a.Wait(), 0) << a.Err();
  ASSERT_EQ(b.Wait(), 0) << b.Err();
  const auto lines = [](int count) {
    std::string bytes = "\xFF\xFE";
    for (int i = 1; i <= count; ++i) {
      for (const char c : std::to_string(i) + "\r\n") {
        bytes += {c, '\0'};
      }
    }
    return bytes;
  };
  const std::string file = ReadFileBytes(save_ / "Shared" / "Shared.txt");
  EXPECT_TRUE(file == lines(300) || file == lines(450)) << file.size() << " bytes";
  EXPECT_EQ(FileNames(save_ / "Shared"), (std::vector<std::string>{"Shared.lst", "Shared.txt"}));
}

// The hex SHA-256 of bytes.
std::string Sha256(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    static constexpr char kHex[] = "0123456789abcdef";
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xF];
  }
  return hex;
}

// Pages of one, two and two pictures (one of them gone), and one without pictures.
class SeveralAddressesTest : public EngineCliTest {
 protected:
  void SetUp() override {
    ServePage("/a.html", "Album A", {"/p/1.jpg"});
    ServePage("/b.html", "Album B", {"/p/2.jpg", "/p/3.jpg"});
    ServePage("/c.html", "Album C", {"/p/4.jpg", "/p/404.jpg"});
    site_.Add("/empty.html", "<title>Empty</title><p>none</p>", 200, "text/html");
    for (const char* n : {"1", "2", "3", "4"}) {
      site_.Add(std::string("/p/") + n + ".jpg", kJpeg + n);
    }
    site_.Add("/p/404.jpg", "gone", 404, "text/html");
  }
};

// Each address of the command line and of -i is a job of its own, with its own album folder,
// one after the other; the exit status is the worst of theirs.
TEST_F(SeveralAddressesTest, EachAddressIsAJobOfItsOwnAndTheWorstStatusCounts) {
  WriteFileBytes(work_.path() / "list.txt", "# albums to fetch\n\n  " + site_.Url("/b.html") +
                                                "  \r\n#" + site_.Url("/c.html") + "\n");
  ASSERT_EQ(Run({site_.Url("/a.html"), "-i", "list.txt", "--save", save_.string()}), 0) << err_;
  EXPECT_EQ(FileNames(save_), (std::vector<std::string>{"Album A", "Album B"}));
  EXPECT_EQ(ReadFileBytes(save_ / "Album A" / "1.jpg"), kJpeg + "1");
  EXPECT_EQ(ReadFileBytes(save_ / "Album B" / "2.jpg"), kJpeg + "3");
  // One end line per address, each with its own count, after a line naming the address.
  EXPECT_NE(err_.find("[1/2] " + site_.Url("/a.html") + "\n"), std::string::npos) << err_;
  EXPECT_NE(err_.find("[2/2] " + site_.Url("/b.html") + "\n"), std::string::npos) << err_;
  EXPECT_TRUE(
      std::regex_search(err_, std::regex(R"(保存图片1张，共 \d+ B[^\n]*\n(.|\n)*保存图片2张)")))
      << err_;

  struct Case {
    std::vector<std::string> addresses;
    std::vector<std::string> input;  // given on stdin with "-i -"
    int code;
  };
  const Case cases[] = {
      {{"/a.html"}, {"/c.html"}, 4},        // saved, some failed: 4
      {{"/a.html", "/empty.html"}, {}, 3},  // saved, nothing found: 3
      {{"/empty.html", "/c.html"}, {}, 4},  // nothing found, some failed: 4
      {{"/c.html"}, {"/a.html"}, 4},        // the order does not matter
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(save_);
    std::vector<std::string> args{"--save", save_.string(), "-q"};
    for (const std::string& path : c.addresses) {
      args.push_back(site_.Url(path));
    }
    std::string input = "# from standard input\n";
    for (const std::string& path : c.input) {
      input += site_.Url(path) + "\n";
    }
    if (!c.input.empty()) {
      args.insert(args.end(), {"-i", "-"});
    }
    EXPECT_EQ(Run(args, WithInput(input)), c.code) << c.addresses[0] << "\n" << err_;
  }
  EXPECT_EQ(ReadFileBytes(save_ / "Album A" / "1.jpg"), kJpeg + "1");
  EXPECT_EQ(ReadFileBytes(save_ / "Album C" / "1.jpg"), kJpeg + "4");

  // One bad address stops the run before anything is fetched.
  const size_t requests = site_.Paths().size();
  EXPECT_EQ(Run({site_.Url("/a.html"), "not a url", "--save", save_.string()}), 2);
  EXPECT_EQ(Run({site_.Url("/a.html"), site_.Url("/(*).html"), "--save", save_.string()}), 2);
  WriteFileBytes(work_.path() / "comments.txt", "# nothing but comments\n\n");
  EXPECT_EQ(Run({"-i", "comments.txt"}), 2);
  EXPECT_NE(err_.find("comments.txt 中没有网址"), std::string::npos) << err_;
  EXPECT_EQ(site_.Paths().size(), requests);
}

// English unless the locale names Chinese or no language; the catalogue is used whether the
// system has the locale or not (the test machine may have C.UTF-8 only).
TEST_F(SeveralAddressesTest, MessagesFollowTheLocale) {
  const std::string url = site_.Url("/c.html");
  const std::string file = (save_ / "Album C" / "2.jpg").string();
  const std::string english = "tarnwick-cli: picture not saved\t" + site_.Url("/p/404.jpg") + "\t" +
                              file + "\tthe server answered HTTP 404\n";
  const std::string chinese = "tarnwick-cli: 图片未保存\t" + site_.Url("/p/404.jpg") + "\t" + file +
                              "\t服务器返回 HTTP 404\n";
  const struct {
    std::vector<std::string> env;
    bool english;
  } cases[] = {
      {{}, false},
      {{"LANG=C"}, false},
      {{"LANG=C.UTF-8"}, false},
      {{"LANG=zh_CN.UTF-8"}, false},
      {{"LANG=en_US.UTF-8"}, true},
      {{"LANG=de_DE.UTF-8"}, true},
      {{"LANG=en_GB.UTF-8", "LC_MESSAGES=zh_TW.UTF-8"}, false},
      {{"LANG=zh_CN.UTF-8", "LC_ALL=en_US.UTF-8"}, true},
  };
  for (const auto& c : cases) {
    const std::string label = c.env.empty() ? "nothing set" : c.env.back();
    std::filesystem::remove_all(save_);
    ASSERT_EQ(Run({url, "--save", save_.string()}, WithEnv(c.env)), 4) << label << "\n" << err_;
    EXPECT_EQ(NoteLines(err_), c.english ? english : chinese) << label;
    if (c.english) {
      EXPECT_NE(err_.find("Reading the pages...\n"), std::string::npos) << err_;
      EXPECT_TRUE(std::regex_search(
          err_, std::regex(R"(: done: 1 pictures saved, 1 failed, \d+ B in \d+ s\n)")))
          << err_;
    } else {
      EXPECT_NE(err_.find("正在获取网页信息....\n"), std::string::npos) << err_;
      EXPECT_NE(err_.find(":下载结束，保存图片1张，失败1张，共 "), std::string::npos) << err_;
    }
    // The command line's own errors too, and the system's reasons stay the system's.
    EXPECT_EQ(Run({url, "--frm", "1"}, WithEnv(c.env)), 2);
    EXPECT_EQ(err_, c.english ? "tarnwick-cli: unknown option --frm; did you mean --from?\n"
                              : "tarnwick-cli: 未知选项 --frm，是不是 --from？\n")
        << label;
    WriteFileBytes(work_.path() / "file", "x");
    EXPECT_EQ(Run({url, "--save", (work_.path() / "file" / "sub").string()}, WithEnv(c.env)), 1);
    EXPECT_NE(err_.find(c.english ? "\tcannot make the folder: Not a directory\n"
                                  : "\t无法创建文件夹：Not a directory\n"),
              std::string::npos)
        << err_;
  }
}

// The progress line on a terminal: redrawn in place, ending as the last picture ends; none with
// -q; plain lines when asked for.
TEST_F(EngineCliTest, ProgressLineIsRedrawnOnATerminal) {
  std::vector<std::string> pictures;
  for (int i = 1; i <= 5; ++i) {
    pictures.push_back("/p/" + std::to_string(i) + ".jpg");
    site_.Add(pictures.back(), kJpeg + std::string(1000, 'x'));
  }
  ServePage("/a.html", "Progress", pictures);
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave = ptsname(master);
  {
    // Raw, so that the program's bytes arrive as they were written.
    const int fd = open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    termios mode{};
    tcgetattr(fd, &mode);
    cfmakeraw(&mode);
    tcsetattr(fd, TCSANOW, &mode);
    // Held open, so that the terminal stays when the program closes its end.
    std::atomic<bool> done{false};
    std::mutex mutex;
    std::string shown;
    std::thread reader([&] {
      char buffer[4096];
      while (!done) {
        pollfd ready{master, POLLIN, 0};
        if (poll(&ready, 1, 50) == 1) {
          const ssize_t n = read(master, buffer, sizeof buffer);
          if (n > 0) {
            std::lock_guard lock(mutex);
            shown.append(buffer, static_cast<size_t>(n));
          }
        }
      }
    });
    // What the terminal showed of a run that has ended: once nothing more came for 200 ms.
    const auto take = [&] {
      size_t seen = 0;
      for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::lock_guard lock(mutex);
        if (shown.size() == seen) {
          break;
        }
        seen = shown.size();
      }
      std::lock_guard lock(mutex);
      return std::exchange(shown, {});
    };
    const auto run = [&](std::vector<std::string> extra) {
      std::vector<std::string> args{site_.Url("/a.html"), "--save", save_.string()};
      args.insert(args.end(), extra.begin(), extra.end());
      std::filesystem::remove_all(save_);
      return Run(args, OnTerminal(slave));
    };
    EXPECT_EQ(run({}), 0);
    const std::string bar = take();
    EXPECT_EQ(run({"-q"}), 0);
    const std::string quiet = take();
    EXPECT_EQ(run({"--progress=lines"}), 0);
    const std::string lines = take();
    done = true;
    reader.join();
    close(fd);

    // Each drawing starts at the line's start and clears what is left of the old one; the last
    // is the whole download, and the line ends before the end line.
    EXPECT_NE(bar.find("\r网页 1/1  " + site_.Url("/a.html") + "\x1b[K"), std::string::npos) << bar;
    EXPECT_TRUE(std::regex_search(bar, std::regex("\r图片 5/5  4\\.9 KB[^\r\n]*\x1b\\[K\n")))
        << bar;
    EXPECT_NE(bar.find(":下载结束，保存图片5张，共 4.9 KB，用时 "), std::string::npos) << bar;
    EXPECT_EQ(quiet.find('\r'), std::string::npos) << quiet;
    EXPECT_EQ(quiet.find("图片 5/5"), std::string::npos) << quiet;
    EXPECT_NE(quiet.find(":下载结束，保存图片5张"), std::string::npos) << quiet;
    EXPECT_EQ(lines.find('\r'), std::string::npos) << lines;
    EXPECT_NE(lines.find("\n图片 5/5  4.9 KB"), std::string::npos) << lines;
  }
  close(master);
}

// --json: one object a line on stdout, each picture's, the address's and the run's, which a
// JSON parser reads back; the status stays on stderr.
TEST_F(SeveralAddressesTest, JsonLinesTellEveryPictureAndTheRun) {
  ASSERT_EQ(Run({site_.Url("/c.html"), site_.Url("/a.html"), "--save", save_.string(), "--json"}),
            4)
      << err_;
  std::vector<nlohmann::json> lines;
  std::istringstream out(out_);
  for (std::string line; std::getline(out, line);) {
    lines.push_back(nlohmann::json::parse(line));  // throws on anything that is not JSON
  }
  ASSERT_EQ(lines.size(), 6u) << out_;
  const nlohmann::json& saved = lines[0];
  EXPECT_EQ(saved["type"], "picture");
  EXPECT_EQ(saved["address"], site_.Url("/p/4.jpg"));
  EXPECT_EQ(saved["page"], site_.Url("/c.html"));
  EXPECT_EQ(saved["file"], (save_ / "Album C" / "1.jpg").string());
  EXPECT_EQ(saved["outcome"], "saved");
  EXPECT_TRUE(saved["reason"].is_null());
  EXPECT_EQ(saved["http_status"], 200);
  EXPECT_EQ(saved["bytes"], kJpeg.size() + 1);
  EXPECT_EQ(saved["sha256"], Sha256(kJpeg + "4"));
  const nlohmann::json& failed = lines[1];
  EXPECT_EQ(failed["outcome"], "failed");
  EXPECT_EQ(failed["reason"], "服务器返回 HTTP 404");
  EXPECT_EQ(failed["http_status"], 404);
  EXPECT_EQ(failed["bytes"], 0);
  EXPECT_TRUE(failed["sha256"].is_null());
  const nlohmann::json& job = lines[2];
  EXPECT_EQ(job["type"], "job");
  EXPECT_EQ(job["address"], site_.Url("/c.html"));
  EXPECT_EQ(job["album"], "Album C");
  EXPECT_EQ(job["end"], "finished");
  EXPECT_EQ(job["pictures"], 2);
  EXPECT_EQ(job["saved"], 1);
  EXPECT_EQ(job["failed"], 1);
  EXPECT_EQ(job["pages_read"], 1);
  EXPECT_EQ(job["exit_status"], 4);
  EXPECT_EQ(lines[3]["sha256"], Sha256(kJpeg + "1"));
  EXPECT_EQ(lines[4]["exit_status"], 0);
  const nlohmann::json& summary = lines[5];
  EXPECT_EQ(summary["type"], "summary");
  EXPECT_EQ(summary["jobs"], 2);
  EXPECT_EQ(summary["pictures"], 3);
  EXPECT_EQ(summary["saved"], 2);
  EXPECT_EQ(summary["failed"], 1);
  EXPECT_EQ(summary["bytes"], 2 * (kJpeg.size() + 1));
  EXPECT_EQ(summary["exit_status"], 4);

  // A listing: every picture "listed", nothing made.
  std::filesystem::remove_all(save_);
  ASSERT_EQ(Run({site_.Url("/b.html"), "--save", save_.string(), "--json", "--print", "-q"}), 0);
  EXPECT_FALSE(std::filesystem::exists(save_));
  const std::string listing = out_;
  // stdout holds JSON only: --print's own lines and --open-folder's go elsewhere.
  ASSERT_EQ(Run({site_.Url("/b.html"), "--save", save_.string(), "--json", "--open-folder"}), 0);
  EXPECT_NE(err_.find("保存路径：" + (save_ / "Album B").string()), std::string::npos) << err_;
  for (const std::string& output : {listing, out_}) {
    std::istringstream listed(output);
    size_t pictures = 0;
    for (std::string line; std::getline(listed, line);) {
      const nlohmann::json object = nlohmann::json::parse(line);
      if (object["type"] == "picture") {
        ++pictures;
        EXPECT_EQ(object["outcome"], output == listing ? "listed" : "saved");
      }
    }
    EXPECT_EQ(pictures, 2u);
  }
}

// -v: a line on stderr for each request, with its status, size and time.
TEST_F(SeveralAddressesTest, VerboseLogsEachRequest) {
  ASSERT_EQ(Run({site_.Url("/c.html"), "--save", save_.string(), "-v", "-q"}), 4) << err_;
  // "GET address status size time", and why a failed one failed.
  const struct {
    const char* path;
    const char* status;
    const char* after;
  } requests[] = {
      {"/c.html", "200", "\\n"},
      {"/p/4.jpg", "200", "\\n"},
      {"/p/404.jpg", "404", " \\(服务器返回 HTTP 404\\)\\n"},
  };
  for (const auto& r : requests) {
    EXPECT_TRUE(
        std::regex_search(err_, std::regex("tarnwick-cli: GET " + site_.Url(r.path) + " " +
                                           r.status + " \\d+(\\.\\d)? K?B \\d+ ms" + r.after)))
        << r.path << "\n"
        << err_;
  }
  ASSERT_EQ(Run({site_.Url("/c.html"), "--save", save_.string(), "-q"}), 4);
  EXPECT_EQ(err_.find(" GET "), std::string::npos) << err_;
}

// Two real aria2 daemons named in tarnwick.ini, the secret from the environment: the run's
// pictures go to them and the command line reports as for a local run; a wrong secret is one
// message and exit status 1; --rpc-detach prints each picture's GID. No output holds a secret.
TEST_F(EngineCliTest, PicturesHandedToAria2DaemonsReportAsALocalRun) {
  ServeGallery();
  constexpr char kSecret[] = "cli-Secret-93b1";
  test::Aria2Process a(work_.path() / "daemon-a", kSecret);
  test::Aria2Process b(work_.path() / "daemon-b", kSecret);
  ASSERT_TRUE(a.Started()) << a.Error();
  ASSERT_TRUE(b.Started()) << b.Error();
  WriteFileBytes(work_.path() / "tarnwick.ini",
                 "[rpc]\ndaemons = " + a.Url() + ", " + b.Url() + "\n");
  setenv("TARNWICK_RPC_SECRET", kSecret, 1);
  std::vector<std::string> args = GalleryArgs();
  args.push_back("--fix-format");
  const int handed = Run(args);
  const std::string handedOut = out_ + err_;
  std::vector<std::string> wrong = args;
  wrong.insert(wrong.end(), {"--rpc-secret", "wrong-token-77"});
  const int refused = Run(wrong);
  const std::string refusedOut = out_;
  const std::string refusedErr = err_;
  std::vector<std::string> detached = args;
  detached.back() = "--rpc-detach";
  detached[8] = (work_.path() / "detached").string();  // the value of --save
  const int detachedCode = Run(detached);
  const std::string detachedOut = out_;
  const std::string detachedErr = err_;
  std::vector<std::string> detachedJson = detached;
  detachedJson[8] = (work_.path() / "detached-json").string();
  detachedJson.push_back("--json");
  const int detachedJsonCode = Run(detachedJson);
  unsetenv("TARNWICK_RPC_SECRET");

  EXPECT_EQ(handed, 0) << handedOut;
  const std::filesystem::path album = save_ / "Cli Album";
  EXPECT_EQ(ReadFileBytes(album / "1.jpg"), kJpeg + "1");
  EXPECT_EQ(ReadFileBytes(album / "3.jpg"), kJpeg + "3");
  EXPECT_EQ(ReadFileBytes(album / "4.png"), kPng);
  EXPECT_NE(handedOut.find("图片 4/4"), std::string::npos) << handedOut;
  EXPECT_NE(handedOut.find(":下载结束，保存图片4张，共 "), std::string::npos) << handedOut;

  EXPECT_EQ(refused, 1) << refusedErr;
  size_t refusals = 0;
  for (size_t at = refusedErr.find("拒绝了密钥"); at != std::string::npos;
       at = refusedErr.find("拒绝了密钥", at + 1)) {
    ++refusals;
  }
  EXPECT_EQ(refusals, 1u) << refusedErr;

  EXPECT_EQ(detachedCode, 0) << detachedErr;
  std::vector<std::string> lines;
  for (size_t start = 0; start < detachedOut.size();) {
    const size_t end = detachedOut.find('\n', start);
    const std::string line = detachedOut.substr(start, end - start);
    if (std::regex_match(line,
                         std::regex("[0-9a-f]{16}\thttp://127\\.0\\.0\\.1:[0-9]+/jsonrpc\t.*"))) {
      lines.push_back(line);
    }
    start = end == std::string::npos ? detachedOut.size() : end + 1;
  }
  EXPECT_EQ(lines.size(), 4u) << detachedOut;

  // With --json the hand-over is told by the picture objects alone: stdout stays JSON.
  EXPECT_EQ(detachedJsonCode, 0) << err_;
  size_t handedOver = 0;
  std::istringstream jsonLines(out_);
  for (std::string line; std::getline(jsonLines, line);) {
    const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
    ASSERT_FALSE(object.is_discarded()) << line;
    if (object["type"] == "picture" && object.contains("gid")) {
      EXPECT_TRUE(std::regex_match(object["gid"].get<std::string>(), std::regex("[0-9a-f]{16}")))
          << line;
      EXPECT_TRUE(object["daemon"] == a.Url() || object["daemon"] == b.Url()) << line;
      ++handedOver;
    }
  }
  EXPECT_EQ(handedOver, 4u) << out_;

  for (const std::string* text : std::vector<const std::string*>{
           &handedOut, &refusedOut, &refusedErr, &detachedOut, &detachedErr, &out_, &err_}) {
    EXPECT_EQ(text->find(kSecret), std::string::npos) << *text;
    EXPECT_EQ(text->find("wrong-token-77"), std::string::npos) << *text;
  }
}

// Ctrl-C while a daemon holds a half-sent picture: the daemon drops it, its partial file goes,
// the finished picture stays, and the exit status is that of a stopped local run.
TEST_F(EngineCliTest, InterruptRemovesWhatTheDaemonHasNotFinished) {
  test::Aria2Process daemon(work_.path() / "daemon", "stop-secret");
  ASSERT_TRUE(daemon.Started()) << daemon.Error();
  site_.Add("/s.html",
            "<title>Stall</title><img src=\"" + site_.Url("/p/1.jpg") + "\"><img src=\"" +
                site_.Url("/p/2.jpg") + "\">",
            200, "text/html");
  site_.Add("/p/1.jpg", kJpeg);
  site_.AddStall("/p/2.jpg", kJpeg + std::string(400000, 'z'));
  setenv("TARNWICK_RPC_SECRET", "stop-secret", 1);
  CliProcess process(work_.path(),
                     {site_.Url("/s.html"), "--save", save_.string(), "--rpc", daemon.Url()});
  unsetenv("TARNWICK_RPC_SECRET");
  ASSERT_TRUE(site_.WaitForWaiting(1));
  // The first picture written whole by the daemon (its control file gone).
  const std::filesystem::path album = save_ / "Stall";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (
      (ReadFileBytes(album / "1.jpg") != kJpeg || std::filesystem::exists(album / "1.jpg.aria2")) &&
      std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  process.Signal(SIGINT);
  EXPECT_EQ(process.Wait(), 130) << process.Err();
  EXPECT_EQ(FileNames(album), std::vector<std::string>{"1.jpg"}) << process.Out() << process.Err();
  EXPECT_EQ(ReadFileBytes(album / "1.jpg"), kJpeg);
  Aria2Daemon rpc(daemon.Url(), "stop-secret", JsonRpcOptions{});
  DaemonLoad load;
  ASSERT_EQ(rpc.Load(load), DaemonCall::kOk);
  EXPECT_EQ(load.active + load.waiting, 0u);
}

}  // namespace
}  // namespace tarnwick
