#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "job/running_job.h"

namespace tarnwick {

// Texts of the hand-over to aria2 daemons.
inline constexpr char16_t kMsgNoDaemon[] = u"没有可用的 aria2 守护进程，图片未交出";
inline constexpr char16_t kReasonNoDaemonLeft[] = u"没有可用的 aria2 守护进程了";
inline constexpr char16_t kReasonRemovedOnDaemon[] = u"已在 aria2 守护进程中被移除";
inline constexpr char16_t kMsgFixesSkipped[] =
    u"相册文件夹不在本机（或守护进程未报告完成），已跳过修正扩展名和排序";

// "aria2 守护进程拒绝了密钥（--rpc-secret）：<names>": the daemons that refused the secret
// token, in one message for all of them.
std::u16string SecretRefusedText(std::u16string_view names);
// "无法连接 aria2 守护进程 <name>（<why>），已略过": a daemon left out at the start.
std::u16string DaemonUnreachableText(std::u16string_view name, std::u16string_view why);
// "aria2 守护进程 <name> 已断开（<why>），它未完成的 <n> 张图片改交其他守护进程", or, when no
// other daemon is left, "... <n> 张图片已无守护进程可交".
std::u16string DaemonLostText(std::u16string_view name, std::u16string_view why, size_t pictures,
                              bool othersLeft);
// "aria2 错误 <code>：<message>": why a daemon did not save a picture.
std::u16string DaemonErrorReason(int64_t code, std::u16string_view message);

// How often the job asks the daemons where their downloads have got to.
inline constexpr uint32_t kDaemonPollMs = 100;
// The longest one call to a daemon may take (connecting within 5 s of it).
inline constexpr uint32_t kDaemonCallTimeoutMs = 10000;
// The most downloads one request hands over or asks about.
inline constexpr size_t kDaemonBatch = 200;

// Hands the picture list of job to the aria2 daemons of its configuration (config.rpcDaemons;
// RunJob calls it when config.rpcEnabled)
// instead of downloading it, and fills list.results as a local download would. Job thread.
//
// Each daemon is asked for its load first: one that cannot be reached is named and left out,
// and those that refuse the secret token are named in one message. The pictures go over in
// batches (system.multicall of aria2.addUri: the address, dir= the album folder as the daemon
// sees it (config.rpcDir), out= the picture's final name, referer= when the Referer option is
// on, header=Cookie: the session's cookies of the address, user-agent= the run's, timeout= and
// connect-timeout= its stall and response limits), each daemon getting as many as its free slots
// (and one more round of them) allow, and the job follows them (aria2.tellStatus, batched) until
// each has ended: saved, or failed with aria2's errorCode and errorMessage. In a local album folder
// a saved file larger than the run's largest picture, or no picture by its first bytes (unless
// config.keepNonPictures), is removed and failed, as a local download fails it. A daemon that stops
// answering has its unfinished pictures handed to the others, or failed when none is left. A stop
// removes what was handed over and not finished (aria2.remove), and its partial files when the
// album folder is local. The format and order fixes run as after a local download when the album
// folder is local; else a message says they were skipped.
//
// With config.rpcDetach every picture is handed over at once, spread by the daemons' free slots,
// and left to them: their results stay NotTried, with the daemon and the GID.
//
// Answers the message when no picture could be handed over because no daemon could take them
// (also shown); empty otherwise.
std::u16string HandPicturesToDaemons(RunningJob& job);

}  // namespace tarnwick
