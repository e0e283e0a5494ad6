// Runs the built tarnwick-cli against a loopback site and checks files, output and exit status.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "tests/support/picture_site.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace tarnwick {
namespace {

using test::PictureSite;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "jpeg";
const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8) + "png";

// One started tarnwick-cli, its output going to files of a temporary folder.
class CliProcess {
 public:
  CliProcess(const std::filesystem::path& workDir, const std::vector<std::string>& args)
      : out_(workDir / "stdout.txt"), err_(workDir / "stderr.txt") {
    std::vector<std::string> all{TARNWICK_CLI_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) {
      argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    spawned_ = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) == 0;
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

  int Run(const std::vector<std::string>& args) {
    CliProcess process(work_.path(), args);
    const int code = process.Wait();
    out_ = process.Out();
    err_ = process.Err();
    return code;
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
  // Not a terminal: one line per status text.
  EXPECT_NE(out_.find("正在获取网页信息....\n"), std::string::npos) << out_;
  EXPECT_NE(out_.find("已获取到4张图片信息\n"), std::string::npos) << out_;
  EXPECT_NE(out_.find("已下载4/4......\n"), std::string::npos) << out_;
  EXPECT_NE(out_.find(":下载结束，下载图片4张，用时 "), std::string::npos) << out_;
  EXPECT_EQ(out_.find('\r'), std::string::npos);
  EXPECT_TRUE(err_.empty()) << err_;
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

  ASSERT_EQ(Run(args({"--save", (work_.path() / "small").string()})), 0) << err_;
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
  Run(args({"--save", (work_.path() / "joined").string()}));
  const std::vector<std::string> paths = site_.Paths();
  EXPECT_NE(std::find(paths.begin(), paths.end(), "/gallery/2024/gallery/small/1.jpg"),
            paths.end());
}

TEST_F(EngineCliTest, ListTypesVerboseShowsTheKeywords) {
  ASSERT_EQ(Run({"--list-types", "-v"}), 0) << err_;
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
           {{}, 2, "page address"},
           {{page, "--width", "300"}, 2, "--width"},
           {{page, "--bogus"}, 2, "--bogus"},
           {{page, "--save", (work_.path() / "file" / "sub").string()}, 1, "无法创建保存路径"},
           {{page, "--kstart", ""}, 1, "网址前面的关键字和网址后面的关键字都必须填写"},
           {{site_.Url("/(*).html"), "--from", "3", "--to", "2"}, 1, "起始页码不能大于结束页码"},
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

TEST_F(EngineCliTest, InterruptStopsCleanlyWithoutPartialFiles) {
  site_.Add("/s.html",
            "<title>Stall</title><img src=\"" + site_.Url("/p/1.jpg") + "\"><img src=\"" +
                site_.Url("/p/2.jpg") + "\">",
            200, "text/html");
  site_.Add("/p/1.jpg", kJpeg);
  site_.AddStall("/p/2.jpg", std::string(400000, 'z'));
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
  EXPECT_NE(process.Out().find("下载图片2张"), std::string::npos) << process.Out();
}

}  // namespace
}  // namespace tarnwick
