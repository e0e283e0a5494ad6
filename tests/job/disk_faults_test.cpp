// Whole jobs whose save folder is on a disk that fills up during the download, or is mounted
// read-only (permissions alone do not stop root): each picture is saved whole or fails with the
// system's reason, the run says so, and no partial or temporary file is left. The mounts need
// root; elsewhere the tests skip.

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <filesystem>
#include <string>
#include <utility>

#include "download/download_job.h"
#include "download/download_manager.h"
#include "job/run_job.h"
#include "net/network.h"
#include "tests/job/recording_observer.h"
#include "tests/job/whole_pictures.h"
#include "tests/support/http_test_server.h"
#include "tests/support/scratch_mount.h"
#include "tests/support/temp_dir.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

using test::HttpTestServer;
using test::RecordingObserver;
using test::ScratchMount;
using test::TempDir;
using test::TestRequest;
using test::TestResponse;

// Picture n: 300 KB that name it.
constexpr size_t kPictureFill = 300 * 1000;

class EngineDiskFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string page = "<title>Disk</title>";
    for (int i = 1; i <= 4; ++i) {
      page += "<img src=\"/p/" + std::to_string(i) + ".jpg\">";
    }
    server_.Serve("/page.html", page);
    server_.Fallback([](const TestRequest& request, TestResponse& response) {
      response.contentType = "image/jpeg";
      response.body = test::NamedPictureBody(request.path, kPictureFill);
    });
    request_.network = &network_;
    request_.startFolder = FromUtf8(start_.Slashed());
    request_.rules.range.pageUrl = FromUtf8(server_.Url("/page.html"));
    request_.rules.range.rangeFrom = 1;
    request_.rules.range.rangeTo = 1;
    request_.rules.range.wildcardWidth = 0;
    request_.rules.kstart = u"src=\"";
    request_.rules.kend = u"\"";
  }
  void TearDown() override { network_.CloseIdleConnections(); }

  NetworkSession network_;
  TempDir start_;
  HttpTestServer server_;
  JobRequest request_;
  RecordingObserver observer_;
  JobResult result_;
};

// 700 KB of room for four pictures of 300 KB downloaded at once: some fail on the full disk.
TEST_F(EngineDiskFaultTest, FullDiskDuringADownloadFailsThePicturesThatDoNotFit) {
  ScratchMount disk(700 * 1024);
  if (!disk.Mounted()) {
    GTEST_SKIP() << "mounting a tmpfs needs root";
  }
  request_.saveFolder = FromUtf8(disk.Slashed());
  result_ = RunJob(request_, observer_);
  ASSERT_EQ(result_.pictures.size(), 4u);
  size_t failed = 0;
  for (const JobPicture& result : result_.pictures) {
    if (result.state == PictureState::kFailed) {
      ++failed;
      EXPECT_EQ(result.reason, u"无法写入文件：No space left on device");
    } else {
      EXPECT_EQ(result.state, PictureState::kSaved);
    }
  }
  EXPECT_GE(failed, 2u);
  EXPECT_NE(observer_.StatusHistory().back().find(u"，失败"), std::u16string::npos);
  test::ExpectWholePicturesOnly(disk.path(), kPictureFill, ".fill");

  // A list on a disk that is full fails, and the run says so; no part of it is left.
  disk.Fill();
  AppSettings settings;
  settings.options = OPT_THUNDER_ONLY;
  request_.settings = settings;
  result_ = RunJob(request_, observer_);
  ASSERT_EQ(result_.failedFiles.size(), 1u);
  EXPECT_EQ(result_.failedFiles[0].path, FromUtf8(disk.Slashed() + "Disk/Disk.lst"));
  EXPECT_EQ(result_.failedFiles[0].reason, u"无法写入文件：No space left on device");
  EXPECT_TRUE(observer_.StatusHistory().back().ends_with(kEndFileNotWritten));
  EXPECT_FALSE(std::filesystem::exists(disk.path() / "Disk" / "Disk.lst"));
  test::ExpectWholePicturesOnly(disk.path(), kPictureFill, ".fill");
}

TEST_F(EngineDiskFaultTest, ReadOnlySaveFolderFailsEveryPictureAndSaysWhy) {
  TempDir source;
  ScratchMount readOnly(source.path());
  if (!readOnly.Mounted()) {
    GTEST_SKIP() << "a read-only bind mount needs root";
  }
  request_.saveFolder = FromUtf8(readOnly.Slashed());
  AppSettings settings;
  settings.options = OPT_SOURCE_NAME_FILE;
  request_.settings = settings;
  result_ = RunJob(request_, observer_);
  ASSERT_EQ(result_.pictures.size(), 4u);
  // Each picture, and the source-name file, fails for the album folder's reason, not for the
  // folder that is missing then.
  for (const JobPicture& result : result_.pictures) {
    EXPECT_EQ(result.state, PictureState::kFailed);
    EXPECT_EQ(result.reason, u"无法写入文件：Read-only file system");
  }
  ASSERT_EQ(result_.failedFiles.size(), 2u);
  EXPECT_EQ(result_.failedFiles[0].path, FromUtf8(readOnly.Slashed() + "Disk/"));
  EXPECT_EQ(result_.failedFiles[0].reason, u"无法创建文件夹：Read-only file system");
  EXPECT_EQ(result_.failedFiles[1].path, FromUtf8(readOnly.Slashed() + "Disk/Disk.txt"));
  EXPECT_EQ(result_.failedFiles[1].reason, u"无法写入文件：Read-only file system");
  EXPECT_TRUE(observer_.StatusHistory().back().ends_with(kEndFileNotWritten));
  EXPECT_TRUE(std::filesystem::is_empty(readOnly.path()));

  // So do the lists.
  settings.options = OPT_THUNDER_ONLY;
  request_.settings = settings;
  result_ = RunJob(request_, observer_);
  ASSERT_EQ(result_.failedFiles.size(), 2u);
  EXPECT_EQ(result_.failedFiles[1].path, FromUtf8(readOnly.Slashed() + "Disk/Disk.lst"));
  EXPECT_EQ(result_.failedFiles[1].reason, u"无法写入文件：Read-only file system");

  // Without an album folder the pictures go straight into the read-only folder.
  settings = AppSettings();
  settings.albumMode = 1;
  request_.settings = settings;
  result_ = RunJob(request_, observer_);
  EXPECT_EQ(result_.Count(PictureState::kFailed), 4u);
  EXPECT_EQ(result_.pictures[0].reason, u"无法写入文件：Read-only file system");
  EXPECT_TRUE(std::filesystem::is_empty(readOnly.path()));
  EXPECT_TRUE(std::filesystem::is_empty(source.path()));
}

// A recorder that makes its file system read-only once the download has ended, before the
// format fix.
class ReadOnlyAfterDownload : public RecordingObserver {
 public:
  explicit ReadOnlyAfterDownload(std::filesystem::path mountPoint)
      : mountPoint_(std::move(mountPoint)) {}
  void OnDownloadEnded() override {
    remounted = mount(nullptr, mountPoint_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }
  bool remounted = false;

 private:
  std::filesystem::path mountPoint_;
};

// Pictures saved as .jpg that are PNG: the format fix cannot rename them on a disk that became
// read-only, and each is a file of the run that was not written, with the system's reason.
TEST_F(EngineDiskFaultTest, AFormatFixThatCannotRenameIsAFailureOfTheRun) {
  ScratchMount disk(4 << 20);
  if (!disk.Mounted()) {
    GTEST_SKIP() << "mounting a tmpfs needs root";
  }
  server_.Fallback([](const TestRequest& request, TestResponse& response) {
    response.contentType = "image/png";
    response.body = std::string("\x89PNG\r\n\x1a\n", 8) + request.path;
  });
  request_.saveFolder = FromUtf8(disk.Slashed());
  request_.settings.options = OPT_FIX_FORMAT;
  ReadOnlyAfterDownload observer(disk.path());
  result_ = RunJob(request_, observer);
  ASSERT_TRUE(observer.remounted);
  ASSERT_EQ(result_.pictures.size(), 4u);
  ASSERT_EQ(result_.failedFiles.size(), 4u);
  for (int i = 1; i <= 4; ++i) {
    const JobPicture& picture = result_.pictures[static_cast<size_t>(i - 1)];
    EXPECT_EQ(picture.state, PictureState::kSaved);
    const std::u16string path = FromUtf8(disk.Slashed() + "Disk/" + std::to_string(i) + ".jpg");
    EXPECT_EQ(result_.failedFiles[static_cast<size_t>(i - 1)].path, path);
    EXPECT_EQ(result_.failedFiles[static_cast<size_t>(i - 1)].reason,
              u"无法写入文件：Read-only file system");
    EXPECT_TRUE(std::filesystem::exists(ToUtf8(path)));
  }
  EXPECT_TRUE(observer.StatusHistory().back().ends_with(kEndFileNotWritten));
}

}  // namespace
}  // namespace tarnwick
