#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <unordered_set>

#include "download/download_job.h"
#include "net/cancel_token.h"
#include "net/http_fetcher.h"

namespace tarnwick {

class NetworkSession;

// At most this many pictures download at the same time, whatever the thread-count setting says.
inline constexpr size_t kMaxDownloadSlots = 6;

// Starts a thread running body into thread; false when no thread could be made. The default
// uses std::thread; tests swap in one that fails on purpose.
using WorkerThreadStarter = std::function<bool(std::thread& thread, std::function<void()> body)>;
bool StartStdThread(std::thread& thread, std::function<void()> body);

// Downloads every picture of TheDownloadJob() on session, which must outlive the call, and
// returns 0 when all have finished or a stop was seen. Runs on the manager thread; the job thread
// must not touch the lists until it returns. Fills the job's results, one entry per picture
// (pictures a stop left untried are Stopped), and, for each picture saved under another name
// because its own was taken by then, puts that name into fileNames.
//
// Pictures start strictly in index order, at most kMaxDownloadSlots at once, on long-lived
// worker threads (one per slot) that each serve several pictures in turn: a worker that has
// finished one takes the next unstarted picture itself. Progress goes to notifyWnd as
// "已下载%d/%d......", at most once every 10 ms while pictures end, and at once for the last
// one. When stopFlag is seen after a worker ends, no further picture starts, the transfers still
// running are cancelled and every worker is joined before the function returns, so no worker
// reads the lists once it has returned and no partial file is left behind. The first picture of
// a slot whose worker thread cannot be started counts as finished (it is not fetched); the
// started workers serve the others (with none started, every picture counts as finished).
uint32_t DownPicFunc(NetworkSession& session);
uint32_t DownPicFunc(NetworkSession& session, const WorkerThreadStarter& startThread);

// Fetches picture index of TheDownloadJob() on session into its file, with the job's stall
// limit, picture bounds (pictureLimits) and User-Agent, and raises finishedCount as its last
// action. Never throws; answers what became of the picture. No file is ever replaced: when the
// picture's file exists by the time it is saved, the next free " (N)" name is taken (skipping the
// names of listNames, the list's other planned names, when given), in one step with the file's
// creation. With the job's skipExisting, a picture whose file exists is Skipped instead, before or
// after its fetch.
PictureResult DownPicWorker(NetworkSession& session, size_t index, const CancelToken* cancel);
// The same with a fetcher the caller keeps for several pictures (its contents are replaced).
PictureResult DownPicWorker(NetworkSession& session, size_t index, const CancelToken* cancel,
                            HttpFetcher& fetcher,
                            const std::unordered_set<std::u16string>* listNames = nullptr);

// Reasons of PictureResult that are not fetch failures.
inline constexpr char16_t kReasonStopped[] = u"已停止";
inline constexpr char16_t kReasonSkipped[] = u"文件已存在，已跳过";
inline constexpr char16_t kReasonNoThread[] = u"无法启动下载线程";
inline constexpr char16_t kReasonInternal[] = u"内部错误";

// The file a picture is saved to: the name itself when it is an absolute path ("/..."), else
// saveDir followed by the name.
std::u16string PictureSavePath(const std::u16string& saveDir, const std::u16string& fileName);

// Cancels the transfers of the manager that is running now, if any (any thread). Its workers'
// fetches end promptly and save nothing; the manager then sees stopFlag and returns. Callers set
// stopFlag first.
void CancelRunningDownloads();

}  // namespace tarnwick
