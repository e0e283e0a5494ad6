// Whole jobs against a page whose title, picture addresses and the run's name settings are
// hostile: whatever they hold, every file and folder the job creates lies inside the save
// folder, every name fits in 255 bytes and holds no control character, no two pictures share a
// file, and nothing is written through a link or into a pipe the folder holds. Each case runs
// twice: downloading (with the source-name file and the format fix) and writing both lists.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "download/download_job.h"
#include "download/download_manager.h"
#include "job/picture_list.h"
#include "job/run_job.h"
#include "net/network.h"
#include "tests/job/recording_observer.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_dir.h"
#include "text/text_toolkit.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

using test::HttpTestServer;
using test::RecordingObserver;
using test::TempDir;
using test::TestRequest;
using test::TestResponse;

const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8);

struct HostileCase {
  const char* label = "";
  std::string title;                  // the page's <title> text, as bytes of the page
  std::vector<std::string> pictures;  // the src texts, as written in the page
  uint8_t nameMode = 0;
  std::u16string namePrefix;
  std::u16string nameSuffix;
  std::u16string nameFind;
  std::u16string nameReplace;
  std::u16string albumPrefix;
  std::u16string albumSuffix;
  // What the album folder holds before each run: a link or a pipe where the source-name file
  // goes ("" for nothing). A link points into a folder outside the save folder.
  std::string placed;
};

void PrintTo(const HostileCase& c, std::ostream* out) {
  *out << c.label;
}

std::string Chinese(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += "风";
  }
  return text;
}

const std::vector<std::string> kThree = {"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"};

HostileCase Case(const char* label, std::string title, std::vector<std::string> pictures = kThree,
                 uint8_t nameMode = 0) {
  HostileCase c;
  c.label = label;
  c.title = std::move(title);
  c.pictures = std::move(pictures);
  c.nameMode = nameMode;
  return c;
}

HostileCase Names(HostileCase c, std::u16string prefix, std::u16string suffix,
                  std::u16string find = {}, std::u16string replace = {}) {
  c.namePrefix = std::move(prefix);
  c.nameSuffix = std::move(suffix);
  c.nameFind = std::move(find);
  c.nameReplace = std::move(replace);
  return c;
}

HostileCase Album(HostileCase c, std::u16string prefix, std::u16string suffix) {
  c.albumPrefix = std::move(prefix);
  c.albumSuffix = std::move(suffix);
  return c;
}

HostileCase Placed(HostileCase c, std::string placed) {
  c.placed = std::move(placed);
  return c;
}

const HostileCase kCases[] = {
    Case("title climbs up", "../../escape"),
    Case("title is a root path", "/etc/passwd"),
    Case("title with backslashes", "..\\..\\x"),
    Case("title of two dots", ".."),
    Case("title of one dot", "."),
    Case("dots between forbidden characters", "? .. ?"),
    Case("dots between bars", "| .. |"),
    Case("dots between ideographic spaces", "\u3000..\u3000"),
    Case("dots and blanks", " . . . "),
    Case("quote entity around dots", "&quot; .. &quot;"),
    Case("quote entity chain", "&amp;quot; .. &amp;quot;"),
    Case("deeper entity chain", "&amp;amp;quot;..&amp;amp;quot;"),
    Case("control characters", "a\x01\x02\x1b[31m\x7f z"),
    Case("terminal escapes and C1 controls",
         "\x1b]0;x\x07\xc2\x9b"
         "2J\xc2\x85 \x1b[2J"),
    Case("control characters in addresses", "Trip",
         {"/p/a\x1b[2J.jpg",
          "/p/\xc2\x9b\x07"
          "b.jpg",
          "/p/%1b%c2%9b.jpg"},
         2),
    Case("leading dash and dot", "-rf .hidden"),
    Names(Case("300 Chinese characters", Chinese(300)), u"?1_", u""),
    Case("empty title", ""),
    Album(Case("album settings climb", "Trip"), u"../", u"/.."),
    Album(Case("album settings of dots", ""), u".", u"."),
    Names(Case("name settings climb", "Trip"), u"../../", u"/../x"),
    Names(Case("name replacement adds separators", "Trip"), u"n", u"", u"n|1", u"/../|.."),
    Case("names from addresses that climb", "Trip",
         {"/p/..", "/p/%2e%2e", "/p/%2E%2E/%2e%2e", "/p/a/..?x=/../..", "/p/.%2e/x", "/p/ ../"}, 2),
    Case("names from addresses that clash", "Trip",
         {"/a/x.jpg", "/b/x.jpg", "/c/x.jpg", "/x.jpg (1).jpg", "/d/x.jpg (1).jpg", "/e/x.jpg.jpg"},
         2),
    Case("long names from addresses", "Trip", {"/p/" + std::string(400, 'n'), "/q/" + Chinese(200)},
         2),
    Case("names that clash after cleaning", "Trip",
         {"/p/a%3F.jpg", "/p/a%2A.jpg", "/p/a%3A.jpg", "/p/a%22.jpg"}, 2),
    Placed(Case("source-name file is a link out", "Trip"), "link"),
    Placed(Case("source-name file is a link to nothing", "Trip"), "dangling link"),
    Placed(Case("source-name file is a pipe", "Trip"), "pipe"),
};

class ContainmentTest : public ::testing::TestWithParam<HostileCase> {
 protected:
  void SetUp() override {
    // Every picture answers PNG bytes followed by its own request, so each file shows whose
    // body it holds.
    server_.Fallback([](const TestRequest& request, TestResponse& response) {
      response.contentType = "image/png";
      response.body = kPng + request.target;
    });
    test::WriteFileBytes(outside_.path() / "kept.txt", "kept");
    request_.network = &network_;
    request_.startFolder = FromUtf8(start_.Slashed());
    request_.rules.range.pageUrl = FromUtf8(server_.Url("/gallery/page.html"));
    request_.rules.range.rangeFrom = 1;
    request_.rules.range.rangeTo = 1;
    request_.rules.range.wildcardWidth = 0;
    request_.saveFolder = FromUtf8(Save().string());
    request_.rules.kstart = u"src=\"";
    request_.rules.kend = u"\"";
  }
  void TearDown() override { network_.CloseIdleConnections(); }

  std::filesystem::path Save() const { return sandbox_.path() / "save"; }

  // Puts what the case places where the source-name file of the album "Trip" goes.
  void Place(const std::string& placed) {
    if (placed.empty()) {
      return;
    }
    const std::filesystem::path album = Save() / "Trip";
    std::filesystem::create_directories(album);
    if (placed == "pipe") {
      ASSERT_EQ(mkfifo((album / "Trip.txt").c_str(), 0644), 0);
    } else {
      std::filesystem::create_symlink(outside_.path() / (placed == "link" ? "kept.txt" : "new.txt"),
                                      album / "Trip.txt");
    }
  }

  // Runs the job. A job that opens a pipe of the save folder for writing waits for a reader for
  // ever: after 20 s every pipe there gets one, so that the test fails instead of hanging.
  void RunJob(const std::string& label) {
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::vector<int> readers;
    std::thread watchdog([&] {
      if (finished.wait_for(std::chrono::seconds(20)) == std::future_status::ready) {
        return;
      }
      ADD_FAILURE() << label << ": the job waits";
      for (const auto& entry : std::filesystem::recursive_directory_iterator(Save())) {
        if (entry.is_fifo()) {
          readers.push_back(open(entry.path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        }
      }
    });
    result_ = tarnwick::RunJob(request_, observer_);
    done.set_value();
    watchdog.join();
    for (const int fd : readers) {
      close(fd);
    }
  }

  // The folder outside the save folder that the links of the cases point into: it holds
  // kept.txt, and nothing is ever written there.
  void CheckOutside(const std::string& label) {
    EXPECT_EQ(test::ReadFileBytes(outside_.path() / "kept.txt"), "kept") << label;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside_.path()),
                            std::filesystem::directory_iterator()),
              1)
        << label;
  }

  // Checks what the last job left in the sandbox.
  void CheckSandbox(const std::string& label) {
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(sandbox_.path())) {
      const std::filesystem::path relative = entry.path().lexically_relative(sandbox_.path());
      EXPECT_EQ(*relative.begin(), "save") << label << ": " << relative;
      for (const std::filesystem::path& part : relative) {
        EXPECT_LE(part.string().size(), 255u) << label << ": " << relative;
        for (const char16_t c : FromUtf8(part.string())) {
          EXPECT_FALSE(IsControlCharacter(c)) << label << ": " << relative;
        }
      }
      if (entry.is_regular_file()) {
        files.insert(entry.path().string());
      }
    }
    std::set<std::string> pictures;
    for (const JobPicture& picture : result_.pictures) {
      if (picture.state != PictureState::kSaved) {
        continue;
      }
      const std::string path = ToUtf8(result_.PathOf(picture));
      EXPECT_TRUE(pictures.insert(path).second) << label << ": two pictures in " << path;
      EXPECT_TRUE(files.contains(path)) << label << ": " << path;
      EXPECT_TRUE(test::ReadFileBytes(path).starts_with(kPng)) << label << ": " << path;
    }
  }

  NetworkSession network_;
  TempDir start_;
  TempDir sandbox_;
  TempDir outside_;
  HttpTestServer server_;
  JobRequest request_;
  RecordingObserver observer_;
  JobResult result_;
};

TEST_P(ContainmentTest, EverythingTheJobCreatesStaysInsideTheSaveFolder) {
  const HostileCase& c = GetParam();
  std::string page = "<html><title>" + c.title + "</title>";
  for (const std::string& picture : c.pictures) {
    page += "<img src=\"" + picture + "\">";
  }
  server_.Serve("/gallery/page.html", page + "</html>", "text/html; charset=UTF-8");
  AppSettings settings;
  settings.nameMode = c.nameMode;
  SetFieldText(settings.namePrefix, c.namePrefix);
  SetFieldText(settings.nameSuffix, c.nameSuffix);
  SetFieldText(settings.nameFind, c.nameFind);
  SetFieldText(settings.nameReplace, c.nameReplace);
  SetFieldText(settings.albumPrefix, c.albumPrefix);
  SetFieldText(settings.albumSuffix, c.albumSuffix);

  settings.options = OPT_SOURCE_NAME_FILE | OPT_FIX_FORMAT;
  request_.settings = settings;
  Place(c.placed);
  RunJob(c.label);
  ASSERT_EQ(result_.pictures.size(), c.pictures.size());
  EXPECT_EQ(result_.Count(PictureState::kSaved), c.pictures.size());
  EXPECT_TRUE(result_.failedFiles.empty()) << ToUtf8(result_.failedFiles[0].reason);
  CheckSandbox(std::string(c.label) + " (download)");
  CheckOutside(c.label);
  // The source-name file is a file of the album folder, with a line for each picture.
  std::string lines = "\xFF\xFE";
  for (size_t i = 1; i <= c.pictures.size(); ++i) {
    for (const char byte : std::to_string(i) + "\r\n") {
      lines += {byte, '\0'};
    }
  }
  const std::string sourceNames =
      ToUtf8(result_.albumFolder + AlbumFileName(result_.albumName, u".txt"));
  if (std::filesystem::is_regular_file(std::filesystem::symlink_status(sourceNames))) {
    EXPECT_EQ(test::ReadFileBytes(sourceNames), lines) << c.label;
  } else {
    ADD_FAILURE() << c.label << ": the source-name file is no file of its own";
  }

  std::filesystem::remove_all(Save());
  settings.options = OPT_THUNDER_ONLY;
  request_.settings = settings;
  AppConfig config;
  config.aria2Only = true;
  request_.config = config;
  Place(c.placed);
  RunJob(c.label);
  // Both lists are written whatever the title holds: the album folder's name holds no control
  // character that aria2's list format could not carry.
  EXPECT_TRUE(result_.failedFiles.empty()) << ToUtf8(result_.failedFiles[0].path);
  EXPECT_TRUE(std::filesystem::is_regular_file(
      ToUtf8(result_.albumFolder + AlbumFileName(result_.albumName, u".aria2.txt"))))
      << c.label;
  CheckSandbox(std::string(c.label) + " (lists)");
  CheckOutside(c.label);
}

INSTANTIATE_TEST_SUITE_P(Hostile, ContainmentTest, ::testing::ValuesIn(kCases));

}  // namespace
}  // namespace tarnwick
