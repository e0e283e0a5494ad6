#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "net/cancel_token.h"
#include "net/http_fetcher.h"

namespace tarnwick {

// At most this many pictures download at the same time, whatever the thread-count setting says.
inline constexpr size_t kMaxDownloadSlots = 6;

// Starts a thread running body into thread; false when no thread could be made. The default
// uses std::thread; tests swap in one that fails on purpose.
using WorkerThreadStarter = std::function<bool(std::thread& thread, std::function<void()> body)>;
bool StartStdThread(std::thread& thread, std::function<void()> body);

// Downloads every picture of TheDownloadJob() and returns 0 when all have finished or a stop was
// seen. Runs on the manager thread; the job thread must not touch the lists until it returns.
//
// Pictures start strictly in index order, at most kMaxDownloadSlots at once, on long-lived
// worker threads (one per slot) that each serve several pictures in turn. A freed slot is
// refilled at once; when several have ended, the lowest slot is served first. Progress goes to
// notifyWnd as "已下载%d/%d......". When stopFlag is seen after a worker ends, the transfers
// still running are cancelled and every worker is joined before the function returns, so no
// worker reads the lists once it has returned and no partial file is left behind. A picture whose
// worker thread cannot be started counts as finished (it is not fetched).
uint32_t DownPicFunc();
uint32_t DownPicFunc(const WorkerThreadStarter& startThread);

// Fetches picture index of TheDownloadJob() into its file (mode kFetchPicture) and raises
// finishedCount as its last action. Never throws; the result of the fetch is not examined.
void DownPicWorker(size_t index, const CancelToken* cancel);
// The same with a fetcher the caller keeps for several pictures (its contents are replaced).
void DownPicWorker(size_t index, const CancelToken* cancel, HttpFetcher& fetcher);

// The file a picture is saved to: the name itself when it is an absolute path ("/..."), else
// saveDir followed by the name.
std::u16string PictureSavePath(const std::u16string& saveDir, const std::u16string& fileName);

// Cancels the transfers of the manager that is running now, if any (any thread). Its workers'
// fetches end promptly and save nothing; the manager then sees stopFlag and returns. Callers set
// stopFlag first.
void CancelRunningDownloads();

}  // namespace tarnwick
