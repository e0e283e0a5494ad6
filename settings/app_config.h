#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// How the addresses cut out of a page are made absolute.
enum class AddressResolution {
  kStandard,    // as a browser resolves them against the page's address
  kFolderJoin,  // joined to the page's folder unless they begin with "http": older rule sets
};

// The main window's form as it was last left (section [window]), given back at the next start.
// Texts as typed, in UTF-8.
struct WindowForm {
  bool present = false;  // the file had the section's form keys (else nothing is given back)
  std::string pageUrl;
  std::string type;  // the id of the rule set selected; empty: the custom entry
  std::string savePath;
  std::string rangeFrom;
  std::string rangeTo;
  std::string width;
  // The eight keywords, as the custom entry holds them.
  std::string start, end, include, exclude, oldText, newText, htmlStart, htmlEnd;

  bool operator==(const WindowForm&) const = default;
};
// A setting that may also follow another one.
enum class Choice : uint8_t { kAuto, kOn, kOff };

// Settings kept outside "soft.dat", in the human-editable "tarnwick.ini" beside it.
struct AppConfig {
  // How the picture addresses found in a page are made absolute.
  AddressResolution addressResolution = AddressResolution::kStandard;
  std::string ansiCodePage = "GBK";      // encoding of unlabelled, non-UTF-8 pages
  std::string databasePassword = "hmx";  // key of the rule database
  std::string databasePath;              // empty: "config.nrk" of the working folder, else the
                                         // one that comes with the program
  std::string feedbackUrl;               // the maker's pages, opened from the help menu
  std::string enquiryUrl;
  std::string usageUrl;
  std::string homeUrl;             // where the login browser starts
  std::string customFeaturesText;  // shown by "<特殊功能定制>"
  bool aria2Only = false;          // "只生成 aria2 下载列表"
  bool sendReferer = false;        // "发送来源网址 (Referer)"
  bool skipExisting = false;  // "跳过已存在的文件": a picture whose file exists is not fetched
  // A response that is no picture by its first bytes (a page, a script, a style sheet, JSON,
  // text) is saved all the same, instead of failing with "不是图片".
  bool keepNonPictures = false;
  uint32_t stallTimeoutSec = 60;  // a picture that sends no byte this long fails (seconds, 1 to
                                  // kMaxStallTimeoutSec)
  // The largest picture, in MiB (0 to kMaxPictureSizeLimitMb; 0: no limit), and the longest its
  // transfer may take, in seconds (0 to kMaxStallTimeoutSec; 0: no limit). A picture past either
  // fails with its reason.
  uint32_t pictureSizeLimitMb = 1024;
  uint32_t pictureTimeLimitSec = 1800;
  std::string userAgent;  // the User-Agent sent; empty: the built-in one (kUserAgent of net/)
  std::string proxy;      // the proxy of the client and the login browser, as ParseProxyAddress
                          // (net/proxy_setting.h) reads it; empty: the environment's
  // Seconds a server may take to connect and send its response headers (pages and pictures),
  // and a page may send too little of its body (1 to kMaxStallTimeoutSec).
  uint32_t responseTimeoutSec = 20;
  // The most pictures one page adds, and one job holds (1 to kMaxPictureCap). Past a cap the
  // run goes on with the pictures it has.
  uint32_t maxPicturesPerPage = 100000;
  uint32_t maxPicturesPerJob = 1000000;

  // The aria2 daemons ("aria2c --enable-rpc") the pictures are handed to instead of being
  // downloaded by this program ("[rpc]"): their JSON-RPC addresses, http or https ("daemons",
  // separated by commas); none: pictures are downloaded here.
  std::vector<std::string> rpcDaemons;
  // Whether they are used ("enabled"; the window's "交给 aria2 守护进程下载"): off keeps the
  // addresses and downloads here.
  bool rpcEnabled = true;
  // Their --rpc-secret ("secret"); never shown. A file that holds one is written for its owner
  // alone.
  std::string rpcSecret;
  // "LOCAL=REMOTE": the save folder LOCAL as the daemons see it, REMOTE ("dir"); empty: the
  // same path.
  std::string rpcDir;
  // Accept a daemon's certificate that cannot be verified ("insecure"): self-signed ones.
  bool rpcInsecure = false;
  // Hand the pictures over and end at once, leaving them to the daemons; never stored (the
  // command line's --rpc-detach).
  bool rpcDetach = false;
  // The main window's form, and the version whose start-up notice was shown ([window]).
  WindowForm windowForm;
  std::string noticeShownFor;
  // How often a picture that failed for a passing cause (a refused or cut connection, a
  // time-out, 408, 429, 500, 502, 503, 504) is tried again (0 to kMaxRetries), after 1 s, 2 s,
  // 4 s ... or the time its server names in Retry-After, of which at most retryAfterLimitSec
  // seconds (0 to kMaxStallTimeoutSec) are waited.
  uint32_t retries = 2;
  uint32_t retryAfterLimitSec = 120;
  // Pictures fetched from one host at once (0: as many as the thread count; at most 15), the
  // wait between two requests to one host in milliseconds (0 to kMaxWaitMs; randomWait: 0.5 to
  // 1.5 times it), and the most bytes a second the pictures of a run read together (0: no limit).
  uint32_t perHost = 0;
  uint32_t waitMs = 0;
  bool randomWait = false;
  uint64_t limitRate = 0;
  // "跳过已下载过的图片": the archive of done pictures (a plain SQLite file, archivePath, empty:
  // "downloaded.sqlite" of the working folder) records each saved picture, and a picture whose
  // address it holds with its file still there is skipped.
  bool archive = false;
  std::string archivePath;
  // A picture saved twice in one album is kept once: Auto is on exactly when the archive is.
  Choice dedupe = Choice::kAuto;
};

// The addresses of a list of daemon addresses separated by commas (blanks around each trimmed,
// empty ones left out), appended to daemons.
void AddRpcDaemons(std::string_view list, std::vector<std::string>& daemons);

// The most retries of a picture.
inline constexpr uint32_t kMaxRetries = 100;

// The longest wait between two requests to one host, in milliseconds (an hour).
inline constexpr uint32_t kMaxWaitMs = 3600000;

// A rate as typed for --limit-rate and limit_rate: a number of bytes a second, with an optional
// fraction and a suffix k, m or g (any case; 1024, 1048576, 1073741824). False for anything
// else, and for rates of 2^53 bytes or more.
bool ParseRate(std::string_view text, uint64_t& bytesPerSecond);

// Seconds as typed for --wait and wait: a number with an optional fraction, to the millisecond.
// False for anything else and for more than kMaxWaitMs.
bool ParseWaitSeconds(std::string_view text, uint32_t& milliseconds);

// The largest stall and response limit of a transfer, in seconds (a day).
inline constexpr uint32_t kMaxStallTimeoutSec = 86400;

// The largest picture size limit, in MiB: 4 TiB less 1 MiB, the most a request can name.
inline constexpr uint32_t kMaxPictureSizeLimitMb = 4194303;

// The largest value of either picture cap.
inline constexpr uint32_t kMaxPictureCap = 100000000;

// The configuration file beside "soft.dat".
inline constexpr char16_t kAppConfigFileName[] = u"tarnwick.ini";

// The path of "tarnwick.ini" in folder (a "/" is put between them when missing).
std::u16string AppConfigPath(const std::u16string& folder);

// The configuration in the file's text. Keys missing, unknown or with an unusable value keep
// their defaults; never fails.
AppConfig ParseAppConfig(std::string_view text);

// The whole file's text for config; ParseAppConfig gives config back exactly.
std::string FormatAppConfig(const AppConfig& config);

// "tarnwick.ini" of folder, or the defaults when it is missing or unreadable.
AppConfig LoadAppConfig(const std::u16string& folder);

// Replaces "tarnwick.ini" of folder with the whole configuration, atomically. False when it
// could not be written.
bool SaveAppConfig(const AppConfig& config, const std::u16string& folder);

}  // namespace tarnwick
