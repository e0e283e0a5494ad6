#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "job/job_host.h"
#include "settings/app_config.h"

namespace tarnwick {

inline constexpr char16_t kMsgNoSaveDir[] = u"请先设置保存路径";
inline constexpr char16_t kMsgCannotMakeSaveDir[] = u"无法创建保存路径";
inline constexpr char16_t kMsgManagerThreadFailed[] = u"Create thread:DownPicFunc failed.";
inline constexpr char16_t kMsgJobThreadFailed[] = u"无法启动下载任务";

inline constexpr char16_t kButtonStop[] = u"终止下载";
inline constexpr char16_t kButtonDownload[] = u"下载";
inline constexpr char16_t kStatusGettingPages[] = u"正在获取网页信息....";
inline constexpr char16_t kStatusDownloadStarted[] = u"已开始下载图片";
// Added to the end text of a run that found no picture, by what went wrong.
inline constexpr char16_t kEndNoPageRead[] = u"，没有能读取的网页";
inline constexpr char16_t kEndNoAddressMatched[] = u"，网页中没有符合规则的图片地址";
// Added to the end text when the album folder, a download list or the source-name file could
// not be written.
inline constexpr char16_t kEndFileNotWritten[] = u"，有文件未能写入";

// The end text: "%s:下载结束，下载图片%d张，用时 %ds", with "，失败%d张" before "，用时" when
// some pictures failed, and suffix (kEndNoPageRead and the like) at the end.
std::u16string EndText(int64_t end, size_t count, size_t failed, int64_t seconds,
                       std::u16string_view suffix = {});

// The User-Agent the configuration asks for: its text, or kUserAgent when it names none.
std::u16string UserAgentFor(const AppConfig& config);

// One whole job on the calling (job) thread: prepares the save folder, empties the picture list,
// runs the page loop and writes the source-name file of what it listed (WriteSourceNames), then
// writes the Thunder and/or aria2 list or downloads the pictures and post-processes them
// (nothing of this with host.listOnly), shows the end text and sets
// runState back to Idle on every way out. What became of each picture is in the results of
// TheDownloadJob(), what became of the pages in host.failedPages, the lists that could not be
// written in host.failedFiles (the end text then says so).
void RunDownloadJob(JobHost& host);

// Marks a running job as stopped: runState StopRequested, stopFlag 1, running page and picture
// transfers cancelled. Does nothing when runState is Idle. Any thread.
void RequestStop(JobHost& host);

// The Download button: starts a job on a thread of its own, or asks the running one to stop.
// Owns the job thread: it is joined before the next job starts and on destruction, never
// detached.
class JobLauncher {
 public:
  explicit JobLauncher(JobHost& host) : host_(host) {}
  // Asks a running job to stop and waits for it.
  ~JobLauncher();
  JobLauncher(const JobLauncher&) = delete;
  JobLauncher& operator=(const JobLauncher&) = delete;

  // Called on the job thread as the very last step of every job this launcher starts, after
  // RunDownloadJob has returned: the job makes no window call after it. A window that must not
  // wait for the job thread posts itself a call from here and joins then. Set it before the
  // first OnDownloadButton; a job takes the callback set when it started.
  void SetOnFinished(std::function<void()> callback);

  // Idle: runState Running and the job thread started (true). Otherwise RequestStop, or no
  // thread could be started (false). Any thread.
  bool OnDownloadButton();

  // Waits until the job thread (if any) has ended. Not from the job thread itself.
  void Join();

 private:
  JobHost& host_;
  std::mutex mutex_;  // guards thread_ and onFinished_
  std::thread thread_;
  std::function<void()> onFinished_;
};

}  // namespace tarnwick
