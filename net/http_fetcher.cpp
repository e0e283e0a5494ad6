#include "net/http_fetcher.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <random>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "net/cookie_store.h"
#include "net/network.h"
#include "net/proxy_transfer.h"
#include "net/transfer_pool.h"
#include "net/url_encoding.h"
#include "text/file_io.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A body without a maximum of its own (a page) is held in memory up to this size.
constexpr uint64_t kMaxPageBodyBytes = uint64_t{256} << 20;
// The header block of one response is kept up to this size; a longer one fails the attempt.
constexpr std::size_t kMaxHeaderBlockBytes = std::size_t{1} << 20;
constexpr long kMaxRedirects = 10;
// Bytes curl reads (and hands over) at most at a time; one such buffer per transfer handle.
// Larger buffers bought no measurable speed on loopback and cost memory per worker.
constexpr long kReadChunkBytes = 32768;
// The longest idle wait between checks of the stop request and the time limits.
constexpr milliseconds kPollStep{25};
constexpr char kAllowedProtocols[] = "http,https";
// A throw-away cookie that starts a handle's cookie engine.
constexpr char kEngineStartLine[] = "engine.invalid\tFALSE\t/\tFALSE\t0\tstart\t1";
// Random-name attempts for the temporary file a body is written to.
constexpr int kTempNameAttempts = 16;
// Longest file name most Linux file systems take.
constexpr std::size_t kMaxFileNameBytes = 255;

const std::string& UserAgentUtf8() {
  static const std::string agent = ToUtf8(kUserAgent);
  return agent;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) {
    return false;
  }
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
    if (c != prefix[i]) {
      return false;
    }
  }
  return true;
}

// The number after the first "Content-Length:" (case-sensitive), leading blanks skipped, up to
// the first non-digit; saturates instead of wrapping. False when there is no such header.
bool AnnouncedLength(std::string_view block, uint64_t& length) {
  constexpr std::string_view kHeader = "Content-Length:";
  const std::size_t at = block.find(kHeader);
  if (at == std::string_view::npos) {
    return false;
  }
  std::size_t i = at + kHeader.size();
  while (i < block.size() && (block[i] == ' ' || block[i] == '\t')) {
    ++i;
  }
  length = 0;
  for (; i < block.size() && block[i] >= '0' && block[i] <= '9'; ++i) {
    const auto digit = static_cast<uint64_t>(block[i] - '0');
    length = length > (UINT64_MAX - digit) / 10 ? UINT64_MAX : length * 10 + digit;
  }
  return true;
}

// The temporary file a saved body is written to as it arrives: ".<name>.part-XXXXXX" beside
// the target, made on the first byte. Owned by one attempt on one thread; one that was not
// committed removes its file when it goes, so a failed or cancelled attempt leaves nothing.
class PartFile {
 public:
  explicit PartFile(std::string target) : target_(std::move(target)) {}
  ~PartFile() { Discard(); }
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  // Creates the file on first use. False when it cannot be made or written (disk full).
  bool Append(std::string_view bytes) {
    if (fd_ < 0 && !Create()) {
      return false;
    }
    return WriteAll(fd_, bytes);
  }

  // Closes the file (creating it when no byte came) and renames it over the target. False,
  // with the file removed, on any failure.
  bool Commit() {
    if (fd_ < 0 && !Create()) {
      return false;
    }
    const bool closed = close(fd_) == 0;
    fd_ = -1;
    if (closed && std::rename(temp_.c_str(), target_.c_str()) == 0) {
      temp_.clear();
      return true;
    }
    Discard();
    return false;
  }

  // Closes and removes the file, if any.
  void Discard() {
    if (fd_ >= 0) {
      close(fd_);
      fd_ = -1;
    }
    if (!temp_.empty()) {
      unlink(temp_.c_str());
      temp_.clear();
    }
  }

 private:
  bool Create() {
    const std::size_t slash = target_.rfind('/');
    const std::size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    const std::string_view name = std::string_view(target_).substr(nameAt);
    if (name.empty() || name == "." || name == "..") {
      return false;
    }
    static constexpr std::string_view kSuffix = ".part-";
    static constexpr std::size_t kRandomChars = 6;
    const std::string_view stem = name.substr(
        0, std::min(name.size(), kMaxFileNameBytes - 1 - kSuffix.size() - kRandomChars));
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::minstd_rand random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof(kAlphabet) - 2);
    for (int tries = 0; tries < kTempNameAttempts; ++tries) {
      std::string temp = target_.substr(0, nameAt);
      temp += '.';
      temp += stem;
      temp += kSuffix;
      for (std::size_t i = 0; i < kRandomChars; ++i) {
        temp += kAlphabet[pick(random)];
      }
      fd_ = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ >= 0) {
        temp_ = std::move(temp);
        return true;
      }
      if (errno != EEXIST) {
        return false;
      }
    }
    return false;
  }

  std::string target_;
  std::string temp_;  // empty while no file exists
  int fd_ = -1;
};

// The state of one attempt, shared with curl's callbacks (all on the fetching thread).
struct Attempt {
  HttpFetcher* fetcher = nullptr;
  PartFile* part = nullptr;  // the saved body's file; null keeps the body in fetcher->body
  uint64_t minBytes = 0;
  uint64_t maxBytes = 0;   // 0 = no maximum of the request's own
  uint64_t capBytes = 0;   // the body may not grow beyond this
  uint64_t bodyBytes = 0;  // received so far

  std::string headerBlock;  // the current (in the end: the final) response's header lines
  int status = 0;
  bool hasLocation = false;
  bool inHeaders = true;  // waiting for a final response's header block
  Clock::time_point phaseStart;
  Clock::time_point lastData;
  bool rejected = false;  // status or size check failed; the transfer is being aborted
};

bool IsFollowedRedirect(int status) {
  return status == 300 || status == 301 || status == 302 || status == 303 || status == 307 ||
         status == 308;
}

// A header block has ended; decides what comes next. False rejects the response.
bool HeaderBlockEnded(Attempt& attempt) {
  if (attempt.status >= 100 && attempt.status < 200) {
    return true;  // an interim response; the real one follows
  }
  if (IsFollowedRedirect(attempt.status) && attempt.hasLocation) {
    attempt.phaseStart = Clock::now();  // a new request follows, with a fresh header limit
    return true;
  }
  attempt.inHeaders = false;
  attempt.lastData = Clock::now();
  if (attempt.status >= 400) {
    return false;
  }
  uint64_t length = 0;
  if (AnnouncedLength(attempt.headerBlock, length)) {
    if (length < attempt.minBytes || (attempt.maxBytes != 0 && length > attempt.maxBytes)) {
      return false;
    }
  }
  return true;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto& attempt = *static_cast<Attempt*>(user);
  const size_t bytes = size * count;
  const std::string_view line(data, bytes);
  if (line.starts_with("HTTP/")) {
    attempt.headerBlock.clear();
    attempt.hasLocation = false;
    attempt.inHeaders = true;
    const std::size_t space = line.find(' ');
    attempt.status = 0;
    for (std::size_t i = space == std::string_view::npos ? line.size() : space + 1;
         i < line.size() && line[i] >= '0' && line[i] <= '9' && attempt.status < 1000; ++i) {
      attempt.status = attempt.status * 10 + (line[i] - '0');
    }
  }
  if (attempt.headerBlock.size() + bytes > kMaxHeaderBlockBytes) {
    attempt.rejected = true;
    return 0;
  }
  attempt.headerBlock.append(line);
  if (StartsWithNoCase(line, "location:")) {
    attempt.hasLocation = true;
  }
  if (line == "\r\n" || line == "\n") {
    if (!HeaderBlockEnded(attempt)) {
      attempt.rejected = true;
      return 0;
    }
  }
  return bytes;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto& attempt = *static_cast<Attempt*>(user);
  const size_t bytes = size * count;
  if (attempt.rejected) {
    return 0;
  }
  if (bytes > attempt.capBytes - attempt.bodyBytes) {
    attempt.rejected = true;
    return 0;
  }
  if (attempt.part != nullptr) {
    if (!attempt.part->Append(std::string_view(data, bytes))) {
      attempt.rejected = true;
      return 0;
    }
  } else {
    attempt.fetcher->body.append(data, bytes);
  }
  attempt.bodyBytes += bytes;
  attempt.lastData = Clock::now();
  return bytes;
}

// True when the address is an absolute http or https address with a host.
bool AcceptableUrl(const std::string& url) {
  CURLU* parsed = curl_url();
  if (parsed == nullptr) {
    return false;
  }
  bool good = false;
  char* scheme = nullptr;
  char* host = nullptr;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    const std::string_view name(scheme);
    good = (name == "http" || name == "https") && host[0] != '\0';
  }
  curl_free(scheme);
  curl_free(host);
  curl_url_cleanup(parsed);
  return good;
}

// The request's extra header lines for curl; empty lines are dropped.
curl_slist* HeaderList(const std::u16string& extraHeaders, bool& good) {
  good = true;
  curl_slist* list = nullptr;
  const std::string text = ToUtf8(extraHeaders);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      end = text.size();
    }
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (!line.empty()) {
      curl_slist* longer = curl_slist_append(list, line.c_str());
      if (longer == nullptr) {
        good = false;
        break;
      }
      list = longer;
    }
    start = end + 1;
  }
  return list;
}

std::vector<std::string> HandleCookies(CURL* easy) {
  std::vector<std::string> lines;
  curl_slist* list = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_COOKIELIST, &list) == CURLE_OK) {
    for (curl_slist* item = list; item != nullptr; item = item->next) {
      lines.emplace_back(item->data);
    }
  }
  curl_slist_free_all(list);
  return lines;
}

bool Cancelled(const CancelToken* cancel) {
  return cancel != nullptr && cancel->Cancelled();
}

// Runs the prepared transfer on slot to its end, through the proxy of the moment, checking the
// stop request and both time limits at least every kPollStep. False when stopped, timed out or
// curl failed, and without sending anything when the proxy setting is unusable.
bool RunTransfer(net_internal::TransferSlot& slot, Attempt& attempt, const HttpRequest& request,
                 const CancelToken* cancel) {
  if (!net_internal::ConfigureProxy(slot.easy) ||
      curl_multi_add_handle(slot.multi, slot.easy) != CURLM_OK) {
    return false;
  }
  const milliseconds connectLimit{request.connectTimeoutMs};
  const milliseconds readLimit{request.readTimeoutMs};
  attempt.phaseStart = Clock::now();
  attempt.lastData = attempt.phaseStart;
  bool good = true;
  while (true) {
    int running = 0;
    if (curl_multi_perform(slot.multi, &running) != CURLM_OK) {
      good = false;
      break;
    }
    if (running == 0) {
      break;
    }
    if (Cancelled(cancel)) {
      good = false;
      break;
    }
    const Clock::time_point now = Clock::now();
    const Clock::time_point deadline =
        attempt.inHeaders ? attempt.phaseStart + connectLimit : attempt.lastData + readLimit;
    if (now >= deadline) {
      good = false;
      break;
    }
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - now) + milliseconds{1};
    const auto wait = std::min(left, kPollStep);
    if (curl_multi_poll(slot.multi, nullptr, 0, static_cast<int>(wait.count()), nullptr) !=
        CURLM_OK) {
      good = false;
      break;
    }
  }
  if (good) {
    good = false;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(slot.multi, &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == slot.easy) {
        good = message->data.result == CURLE_OK;
      }
    }
  }
  curl_multi_remove_handle(slot.multi, slot.easy);
  return good;
}

// Sets every option of one attempt on a freshly reset easy handle.
void Configure(CURL* easy, const std::string& url, const HttpRequest& request, curl_slist* headers,
               Attempt& attempt) {
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, UserAgentUtf8().c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReadChunkBytes);
  // 0 would mean curl's own default; the attempt's loop enforces the limit in any case.
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::max<uint32_t>(request.connectTimeoutMs, 1)));
  if (request.verb == u"HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (!request.verb.empty() && request.verb != u"GET") {
    const std::string verb = ToUtf8(request.verb);
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, verb.c_str());  // curl copies the text
  }
  if (!ConnectionReuse()) {
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
  }
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &attempt);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &attempt);
}

}  // namespace

HttpRequest::HttpRequest(std::u16string address, std::u16string save, uint32_t timeoutMs)
    : url(std::move(address)),
      savePath(std::move(save)),
      readTimeoutMs(timeoutMs),
      connectTimeoutMs(timeoutMs) {}

bool Fetch(const HttpRequest& request, HttpFetcher& fetcher, unsigned mode,
           const CancelToken* cancel) {
  for (unsigned attempt = 0; attempt < request.retryCount; ++attempt) {
    if (FetchOnce(request, fetcher, mode, cancel)) {
      return true;
    }
    const milliseconds pause{1000 * static_cast<int64_t>(request.retryDelaySec)};
    if (cancel != nullptr) {
      if (cancel->WaitFor(pause)) {
        return false;
      }
    } else {
      std::this_thread::sleep_for(pause);
    }
  }
  return false;
}

// Every mode fetches from the server: there is no shared HTTP cache, so mode changes nothing.
bool FetchOnce(const HttpRequest& request, HttpFetcher& fetcher, unsigned /*mode*/,
               const CancelToken* cancel) {
  fetcher.body.clear();
  fetcher.compressed = false;
  fetcher.responseHeaders.clear();
  if (Cancelled(cancel)) {
    return false;
  }
  const std::string url = EncodeUrl(request.url);
  if (!AcceptableUrl(url)) {
    return false;
  }
  bool headersGood = false;
  curl_slist* headers = HeaderList(request.extraHeaders, headersGood);
  net_internal::TransferSlot slot;
  if (!headersGood || !net_internal::AcquireSlot(slot)) {
    curl_slist_free_all(headers);
    return false;
  }

  // A saved body goes straight to its file; fetcher.body stays empty.
  std::optional<PartFile> part;
  if (!request.savePath.empty()) {
    part.emplace(ToUtf8(request.savePath));
  }
  Attempt attempt;
  attempt.fetcher = &fetcher;
  attempt.part = part ? &*part : nullptr;
  attempt.minBytes = uint64_t{request.minKiB} * 1024;
  attempt.maxBytes = uint64_t{request.maxKiB} * 1024;
  attempt.capBytes = request.maxKiB == 0 ? kMaxPageBodyBytes : attempt.maxBytes;
  Configure(slot.easy, url, request, headers, attempt);

  // The handle's own cookie engine gets the kept cookies and gives back what the responses
  // changed; it never sees another thread.
  std::vector<std::string> sentCookies = CookieStore::Instance().Lines();
  // A cookie line switches the engine on (CURLOPT_COOKIEFILE would leak on every reset of a
  // reused handle with this curl); "ALL" then empties it.
  curl_easy_setopt(slot.easy, CURLOPT_COOKIELIST, kEngineStartLine);
  curl_easy_setopt(slot.easy, CURLOPT_COOKIELIST, "ALL");
  for (const std::string& line : sentCookies) {
    curl_easy_setopt(slot.easy, CURLOPT_COOKIELIST, line.c_str());
  }

  bool good = RunTransfer(slot, attempt, request, cancel) && !attempt.rejected;
  CookieStore::Instance().MergeTransfer(sentCookies, HandleCookies(slot.easy));
  curl_easy_setopt(slot.easy, CURLOPT_COOKIELIST, "ALL");
  curl_easy_setopt(slot.easy, CURLOPT_HTTPHEADER, nullptr);
  net_internal::ReleaseSlot(slot);
  curl_slist_free_all(headers);

  fetcher.responseHeaders = FromUtf8(attempt.headerBlock);
  fetcher.compressed = attempt.headerBlock.find("gzip") != std::string::npos;
  if (good) {
    const uint64_t size = attempt.bodyBytes;
    good = size >= attempt.minBytes && (attempt.maxBytes == 0 || size <= attempt.maxBytes);
  }
  if (good && Cancelled(cancel)) {
    good = false;
  }
  if (part) {
    if (good) {
      good = part->Commit();
    } else {
      part->Discard();
    }
  }
  return good;
}

}  // namespace tarnwick
