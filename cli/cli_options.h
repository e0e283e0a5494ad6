#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/app_config.h"
#include "settings/settings.h"

namespace tarnwick {

// What one tarnwick-cli run was asked to do. Texts are UTF-8 as typed. An option left out is
// unset, so the stored settings (or the defaults) apply for it.
// How the progress of a run is shown on stderr.
enum class ProgressMode : uint8_t {
  kAuto,   // kBar when stderr is a terminal, else kLines
  kBar,    // one line redrawn in place, at most ten times a second
  kLines,  // plain lines: what the run is doing, and the progress about once a second
  kNone,   // nothing but messages and the end line
};

struct CliOptions {
  // The page addresses of the command line, then those of inputFile, each run as its own job.
  std::vector<std::string> urls;
  std::optional<std::string> inputFile;  // -i: one address a line, "#" comments, "-" for stdin
  uint32_t rangeFrom = 1;
  uint32_t rangeTo = 1;
  uint32_t width = 0;
  bool rangeGiven = false;  // --to (or --from) was given

  bool listTypes = false;
  bool verbose = false;             // each request on stderr; with listTypes: each set's keywords
  std::optional<std::string> type;  // a stored rule set, by name or id
  std::optional<std::string> database;
  // Store the keywords of the command line as a new rule set of this name, and run nothing.
  std::optional<std::string> saveType;

  std::optional<std::string> kstart;
  std::optional<std::string> kend;
  std::optional<std::string> kinclude;
  std::optional<std::string> kexclude;
  std::optional<std::string> kold;
  std::optional<std::string> knew;
  std::optional<std::string> htmlStart;
  std::optional<std::string> htmlEnd;

  std::optional<std::string> saveDir;
  std::optional<std::string> cookies;

  // Overrides of "soft.dat" for this run (unset: the stored value applies).
  std::optional<std::string> namePrefix;
  std::optional<std::string> nameSuffix;
  std::optional<std::string> nameFind;
  std::optional<std::string> nameReplace;
  std::optional<std::string> albumPrefix;
  std::optional<std::string> albumSuffix;
  std::optional<int> nameMode;   // 0, 1 or 2
  std::optional<int> albumMode;  // 0 or 1
  std::optional<uint16_t> threadCount;
  std::optional<uint16_t> timeoutSec;
  std::optional<uint16_t> minSizeK;
  std::optional<uint16_t> maxSizeK;
  std::optional<bool> fixFormat;
  std::optional<bool> fixOrder;
  std::optional<bool> sourceNames;
  std::optional<bool> thunder;
  std::optional<bool> openFolder;

  // Overrides of "tarnwick.ini" for this run.
  std::optional<bool> aria2;
  std::optional<bool> referer;
  std::optional<bool> skipExisting;
  std::optional<bool> keepNonPictures;
  std::optional<uint32_t> stallTimeoutSec;
  std::optional<uint32_t> pictureSizeLimitMb;
  std::optional<uint32_t> pictureTimeLimitSec;
  std::optional<uint32_t> responseTimeoutSec;
  std::optional<std::string> userAgent;
  // aria2 daemons to hand the pictures to (each --rpc may list several, split by commas), their
  // secret token (--rpc-secret, else TARNWICK_RPC_SECRET), the folder mapping and the switches.
  std::vector<std::string> rpc;
  std::optional<std::string> rpcSecret;
  std::optional<std::string> rpcDir;
  bool rpcInsecure = false;
  bool rpcDetach = false;
  std::optional<uint32_t> retries;
  std::optional<uint32_t> retryAfterLimitSec;
  std::optional<uint32_t> perHost;
  std::optional<std::string> wait;  // seconds, as typed (ParseWaitSeconds)
  std::optional<bool> randomWait;
  std::optional<std::string> limitRate;    // as typed (ParseRate)
  std::optional<bool> archive;             // --archive [FILE] / --no-archive
  std::optional<std::string> archiveFile;  // the FILE of --archive, when one was given
  std::optional<bool> dedupe;

  uint32_t followNext = 0;  // pages to follow by their "next" links after the range
  bool print = false;       // list "address<TAB>file" on stdout, download nothing
  bool quiet = false;
  bool json = false;  // one JSON object a line on stdout for each picture and each job
  ProgressMode progress = ProgressMode::kAuto;
};

// Applies the overrides of options to the stored settings (texts cut to 198 characters as the
// file-name dialog cuts them).
void ApplyCliOverrides(const CliOptions& options, AppSettings& settings, AppConfig& config);

// Exit codes of tarnwick-cli. With several addresses the run's status is the worst of its jobs'
// (WorseExit): 130, then 1, 4, 3 and 0.
inline constexpr int kExitDone = 0;        // the run finished and listed at least one picture
inline constexpr int kExitFailed = 1;      // a message was shown: save folder, rules, type, ...
inline constexpr int kExitUsage = 2;       // bad command line
inline constexpr int kExitNothing = 3;     // the run finished without finding any picture
inline constexpr int kExitSomeFailed = 4;  // the run finished; some pictures or lists not saved
inline constexpr int kExitStopped = 130;   // stopped by Ctrl-C (SIGINT) or SIGTERM

// The worse of two exit codes of jobs (see above).
int WorseExit(int a, int b);

// The option of names nearest to typed ("--frm": "--from"): at most two edits (an insertion,
// deletion, change or swap of two neighbours) away, or typed a prefix of only it; empty when
// none is.
std::string NearestOption(std::string_view typed, const std::vector<std::string>& names);

struct CliParse {
  bool run = false;  // false: exit at once with exitCode (help shown, or an error printed)
  int exitCode = kExitDone;
  CliOptions options;
};

// Parses the command line; prints help or the error itself (help to stdout, errors to stderr).
CliParse ParseCliOptions(int argc, const char* const* argv);

}  // namespace tarnwick
