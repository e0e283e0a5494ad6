#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "job/job_observer.h"
#include "job/job_request.h"
#include "job/job_result.h"
#include "settings/app_config.h"

namespace tarnwick {

inline constexpr char16_t kMsgNoSaveDir[] = u"请先设置保存路径";
inline constexpr char16_t kMsgCannotMakeSaveDir[] = u"无法创建保存路径";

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

// The message when the archive of done pictures cannot be opened or written: "无法使用下载记录
// <file>：<error>". The run goes on without it.
std::u16string ArchiveFailedText(const std::u16string& file, const std::u16string& error);

// The User-Agent the configuration asks for: its text, or kUserAgent when it names none.
std::u16string UserAgentFor(const AppConfig& config);

// One whole job, on the calling thread (the job thread), as request says: prepares the save
// folder, runs the page loop and writes the source-name file of what it listed
// (WriteSourceNames), then writes the Thunder and/or aria2 list or downloads the pictures (the
// download manager waits for its workers on this thread) and post-processes them (nothing of
// this with request.listOnly), and shows the end text. It reports through observer as it goes
// (job/job_observer.h: every call on this thread) and answers what it did; request.stop ends it
// early from any thread. request.network must be set. Jobs share nothing: several may run at
// once, each on its own thread, with one session or several.
JobResult RunJob(const JobRequest& request, JobObserver& observer);

}  // namespace tarnwick
