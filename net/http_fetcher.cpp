#include "net/http_fetcher.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <optional>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "net/cookie_store.h"
#include "net/network.h"
#include "net/part_file.h"
#include "net/session_parts.h"
#include "net/url_encoding.h"
#include "text/ascii.h"
#include "text/file_io.h"
#include "text/text_toolkit.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The header block of one response is kept up to this size; a longer one fails the attempt.
constexpr std::size_t kMaxHeaderBlockBytes = std::size_t{1} << 20;
// Redirects an attempt follows at most; the next one fails it.
constexpr int kMaxRedirects = 10;
// Bytes curl reads (and hands over) at most at a time; one such buffer per transfer handle.
// Larger buffers bought no measurable speed on loopback and cost memory per worker.
constexpr long kReadChunkBytes = 32768;
// A body counts as moving only when this many bytes came within its read limit, so that a
// server trickling a byte at a time cannot hold a transfer for ever.
constexpr uint64_t kMinProgressBytes = 1024;
// The longest idle wait between checks of the stop request and the time limits.
constexpr milliseconds kPollStep{25};
constexpr char kAllowedProtocols[] = "http,https";
// Alternative names a saved body tries at most when its file name is taken.
constexpr uint32_t kMaxAlternativeNames = 10000;
// TCP keep-alive: first probe after this many idle seconds, then one every interval.
constexpr long kKeepAliveIdleSec = 30;
constexpr long kKeepAliveIntervalSec = 15;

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

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// True when a Content-Encoding line of the header block names gzip, x-gzip or deflate, the
// codings the page loop asks for (names compared in any letter case).
bool NamesCompression(std::string_view block) {
  constexpr std::string_view kHeader = "content-encoding:";
  std::size_t start = 0;
  while (start < block.size()) {
    std::size_t end = block.find('\n', start);
    if (end == std::string_view::npos) {
      end = block.size();
    }
    const std::string_view line = block.substr(start, end - start);
    start = end + 1;
    if (!StartsWithNoCase(line, kHeader)) {
      continue;
    }
    std::string_view codings = line.substr(kHeader.size());
    while (!codings.empty()) {
      const std::size_t comma = codings.find(',');
      const std::string_view coding = TrimBlanks(codings.substr(0, comma));
      if (EqualsNoCase(coding, "gzip") || EqualsNoCase(coding, "x-gzip") ||
          EqualsNoCase(coding, "deflate")) {
        return true;
      }
      codings = comma == std::string_view::npos ? std::string_view() : codings.substr(comma + 1);
    }
  }
  return false;
}

// The value of the header block's first line of the header lowerName (with its colon), blanks
// trimmed; empty when none.
std::string_view HeaderValueOf(std::string_view block, std::string_view lowerName) {
  std::size_t start = 0;
  while (start < block.size()) {
    std::size_t end = block.find('\n', start);
    if (end == std::string_view::npos) {
      end = block.size();
    }
    const std::string_view line = block.substr(start, end - start);
    start = end + 1;
    if (StartsWithNoCase(line, lowerName)) {
      return TrimBlanks(line.substr(lowerName.size()));
    }
  }
  return {};
}

// What a later "If-Range" can name of a response: its ETag when strong, else its Last-Modified.
std::string ValidatorOf(std::string_view block) {
  const std::string_view tag = HeaderValueOf(block, "etag:");
  if (!tag.empty() && !tag.starts_with("W/")) {
    return std::string(tag);
  }
  return std::string(HeaderValueOf(block, "last-modified:"));
}

// "bytes first-last/total" of a Content-Range value; false for any other form.
bool ParseContentRange(std::string_view value, uint64_t& first, uint64_t& total) {
  if (!StartsWithNoCase(value, "bytes ")) {
    return false;
  }
  value.remove_prefix(6);
  const auto number = [&value](uint64_t& out, char end) {
    std::size_t i = 0;
    out = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9' && i < 19; ++i) {
      out = out * 10 + static_cast<uint64_t>(value[i] - '0');
    }
    if (i == 0 || (end != '\0' && (i >= value.size() || value[i] != end))) {
      return false;
    }
    value.remove_prefix(end != '\0' ? i + 1 : i);
    return true;
  };
  uint64_t last = 0;
  return number(first, '-') && number(last, '/') && number(total, '\0') && value.empty() &&
         first <= last && last < total;
}

// The state of one attempt, shared with curl's callbacks (all on the fetching thread).
struct Attempt {
  HttpFetcher* fetcher = nullptr;
  const CancelToken* cancel = nullptr;   // checked before each piece of the body too
  TransferProgress* progress = nullptr;  // the request's, when it has one
  net_internal::PartFile* part =
      nullptr;  // the saved body's file; null keeps the body in fetcher->body
  uint64_t minBytes = 0;
  uint64_t maxBytes = 0;        // 0 = no maximum of the request's own
  uint64_t capBytes = 0;        // the body may not grow beyond this
  uint64_t bodyBytes = 0;       // received so far
  uint64_t markBytes = 0;       // bodyBytes at lastData
  Clock::time_point lastByte;   // when the latest body bytes came
  uint64_t resumeFrom = 0;      // the bytes of a kept part the request asked to go on after
  std::string validator;        // of the final response (or of the kept part's), for resuming
  bool takesRanges = false;     // the final response said "Accept-Ranges: bytes" or was a 206
  uint64_t maxBytesPerSec = 0;  // the request's rate limit; 0: none
  uint64_t rateBytes = 0;       // body bytes counted against the rate since rateStart
  Clock::time_point rateStart;  // when the first of them came

  std::string headerBlock;  // the current (in the end: the final) response's header lines
  int status = 0;
  std::string location;  // the first Location value of the current response that is not empty
  std::vector<std::string> setCookies;  // the Set-Cookie values of the current header block
  bool inBlock = false;                 // within a response's header block (not its trailers)
  // The current response is a redirect that is followed: its body is read and dropped.
  bool redirecting = false;
  CookieStore* cookies = nullptr;  // the session's: takes each response's Set-Cookie headers
  const CookieUrl* hop = nullptr;  // the address of the current request
  bool inHeaders = true;           // waiting for a final response's header block
  Clock::time_point phaseStart;
  Clock::time_point lastData;
  FetchOutcome outcome;  // the first failure seen; a set failure aborts the transfer
  char errorText[CURL_ERROR_SIZE] = {};                // libcurl's words for a failed transfer
  const HttpRequest::BodyCheck* acceptBody = nullptr;  // the request's, when it has one
  std::string head;  // the body's first bytes, while acceptBody has yet to judge them
  bool headJudged = false;

  bool Failed() const { return outcome.failure != FetchFailure::kNone; }
  // Asks acceptBody about head; false (and the attempt failed) when it refuses the body.
  bool JudgeHead() {
    headJudged = true;
    const std::string_view contentType = HeaderValueOf(headerBlock, "content-type:");
    if ((*acceptBody)(head, contentType)) {
      return true;
    }
    if (!Failed()) {
      outcome.failure = FetchFailure::kNotPicture;
      outcome.detail = FromUtf8(contentType);
    }
    return false;
  }
  void Fail(FetchFailure failure, uint64_t limit = 0) {
    if (!Failed()) {
      outcome.failure = failure;
      outcome.limit = limit;
    }
  }
  void FailOnDisk(int error) {
    if (!Failed()) {
      outcome.failure = FetchFailure::kDisk;
      outcome.sysError = error;
      outcome.detail = SystemErrorText(error);
    }
  }
  void FailTransfer(std::u16string detail) {
    if (!Failed()) {
      outcome.failure = FetchFailure::kTransfer;
      outcome.detail = std::move(detail);
    }
  }
};

// A failure that another attempt would only repeat: a client error status other than 408
// (Request Timeout) and 429 (Too Many Requests), and a body the request does not keep.
bool IsFinalFailure(const FetchOutcome& outcome) {
  const int status = outcome.httpStatus;
  return (outcome.failure == FetchFailure::kHttpStatus && status >= 400 && status < 500 &&
          status != 408 && status != 429) ||
         outcome.failure == FetchFailure::kNotPicture;
}

// Whether the part of a failed attempt is worth keeping for a later one: some of the body came
// (or had been kept), the response can be asked for the rest (a validator, and ranges taken, or
// a kept part whose answer never came), and the failure is one of the transfer (cut, stalled,
// too slow or long, stopped), not of the body itself.
bool Resumable(const Attempt& attempt) {
  const FetchFailure failure = attempt.outcome.failure;
  const bool ofTransfer = failure == FetchFailure::kTransfer || failure == FetchFailure::kStalled ||
                          failure == FetchFailure::kTooSlow || failure == FetchFailure::kTooLong ||
                          failure == FetchFailure::kCancelled ||
                          failure == FetchFailure::kNoResponse;
  const bool answered = !attempt.inHeaders;
  // A part whose first bytes were not judged yet would never be judged once resumed.
  const bool judged = attempt.acceptBody == nullptr || attempt.headJudged || !answered;
  return ofTransfer && judged && !attempt.validator.empty() &&
         (answered ? attempt.takesRanges && attempt.bodyBytes > 0 : attempt.resumeFrom > 0);
}

bool IsFollowedRedirect(int status) {
  return status == 300 || status == 301 || status == 302 || status == 303 || status == 307 ||
         status == 308;
}

// A header block has ended; decides what comes next. False rejects the response.
bool HeaderBlockEnded(Attempt& attempt) {
  attempt.inBlock = false;
  if (attempt.status >= 100 && attempt.status < 200) {
    return true;  // an interim response; the real one follows
  }
  // The response's cookies are kept before anything else is decided: a redirect's go with the
  // next request, and a rejected response may still have set some.
  if (attempt.cookies != nullptr && attempt.hop != nullptr) {
    for (const std::string& setCookie : attempt.setCookies) {
      attempt.cookies->AddFromResponse(*attempt.hop, setCookie);
    }
  }
  attempt.setCookies.clear();
  if (IsFollowedRedirect(attempt.status) && !attempt.location.empty()) {
    // Its body is dropped within a fresh header limit; the next request follows.
    attempt.redirecting = true;
    attempt.phaseStart = Clock::now();
    return true;
  }
  attempt.inHeaders = false;
  attempt.lastData = Clock::now();
  attempt.lastByte = attempt.lastData;
  attempt.markBytes = attempt.bodyBytes;
  if (attempt.status >= 400) {
    attempt.Fail(FetchFailure::kHttpStatus);
    return false;
  }
  std::string validator = ValidatorOf(attempt.headerBlock);
  if (!validator.empty()) {
    attempt.validator = std::move(validator);
  }
  attempt.takesRanges = attempt.status == 206 ||
                        EqualsNoCase(HeaderValueOf(attempt.headerBlock, "accept-ranges:"), "bytes");
  uint64_t length = 0;
  bool announced = AnnouncedLength(attempt.headerBlock, length);
  if (attempt.resumeFrom != 0) {
    uint64_t first = 0;
    uint64_t total = 0;
    if (attempt.status == 206) {
      if (!ParseContentRange(HeaderValueOf(attempt.headerBlock, "content-range:"), first, total) ||
          first != attempt.resumeFrom) {
        attempt.FailTransfer(u"Content-Range 与请求的范围不符");
        attempt.takesRanges = false;  // the kept part goes
        return false;
      }
      // The rest of the body follows the kept bytes, whose first bytes were judged before.
      attempt.bodyBytes = attempt.resumeFrom;
      attempt.markBytes = attempt.bodyBytes;
      attempt.headJudged = true;
      length = total;
      announced = true;
    } else {
      // The whole body comes again: what was kept goes.
      attempt.resumeFrom = 0;
      if (attempt.part != nullptr && !attempt.part->Restart()) {
        attempt.FailOnDisk(errno);
        return false;
      }
    }
  }
  if (announced) {
    if (attempt.progress != nullptr) {
      attempt.progress->total.store(length, std::memory_order_relaxed);
    }
    if (length < attempt.minBytes) {
      attempt.Fail(FetchFailure::kTooSmall, attempt.minBytes);
      return false;
    }
    if (attempt.maxBytes != 0 && length > attempt.maxBytes) {
      attempt.Fail(FetchFailure::kTooLarge, attempt.maxBytes);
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
    attempt.location.clear();
    attempt.setCookies.clear();
    attempt.inBlock = true;
    attempt.redirecting = false;
    attempt.inHeaders = true;
    const std::size_t space = line.find(' ');
    attempt.status = 0;
    for (std::size_t i = space == std::string_view::npos ? line.size() : space + 1;
         i < line.size() && line[i] >= '0' && line[i] <= '9' && attempt.status < 1000; ++i) {
      attempt.status = attempt.status * 10 + (line[i] - '0');
    }
  }
  if (attempt.headerBlock.size() + bytes > kMaxHeaderBlockBytes) {
    attempt.FailTransfer(u"响应头超过 1 MB");
    return 0;
  }
  attempt.headerBlock.append(line);
  if (attempt.inBlock && StartsWithNoCase(line, "location:") && attempt.location.empty()) {
    attempt.location = TrimBlanks(line.substr(9));
  } else if (attempt.inBlock && StartsWithNoCase(line, "set-cookie:")) {
    attempt.setCookies.emplace_back(TrimBlanks(line.substr(11)));
  }
  if (line == "\r\n" || line == "\n") {
    if (!HeaderBlockEnded(attempt)) {
      return 0;
    }
  }
  return bytes;
}

// Holds the body to the request's rate: after bytes more have come, waits until the time they
// take at that rate has passed since the first body byte (the connection's flow control then
// slows the server). False when the stop request ended the wait.
bool HoldToRate(Attempt& attempt, std::size_t bytes) {
  if (attempt.rateBytes == 0) {
    attempt.rateStart = attempt.lastByte;
  }
  attempt.rateBytes += bytes;
  const auto due = attempt.rateStart + std::chrono::microseconds(static_cast<int64_t>(
                                           static_cast<long double>(attempt.rateBytes) * 1e6L /
                                           static_cast<long double>(attempt.maxBytesPerSec)));
  const Clock::time_point now = Clock::now();
  if (due > now) {
    const auto wait = std::chrono::duration_cast<milliseconds>(due - now) + milliseconds{1};
    if (attempt.cancel != nullptr ? attempt.cancel->WaitFor(wait)
                                  : (std::this_thread::sleep_for(wait), false)) {
      attempt.Fail(FetchFailure::kCancelled);
      return false;
    }
    // The wait is no stall of the body.
    attempt.lastByte = Clock::now();
    attempt.lastData = attempt.lastByte;
    attempt.markBytes = attempt.bodyBytes;
  }
  return true;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto& attempt = *static_cast<Attempt*>(user);
  const size_t bytes = size * count;
  if (attempt.Failed()) {
    return 0;
  }
  // One call of curl can hand over many pieces, and each write may be held up by the system
  // while it writes back: a stop must not wait for all of them.
  if (attempt.cancel != nullptr && attempt.cancel->Cancelled()) {
    attempt.Fail(FetchFailure::kCancelled);
    return 0;
  }
  if (attempt.redirecting) {
    return bytes;  // the body of a redirect that is followed: read to keep the connection
  }
  if (bytes > attempt.capBytes - attempt.bodyBytes) {
    attempt.Fail(FetchFailure::kTooLarge, attempt.capBytes);
    return 0;
  }
  if (attempt.part != nullptr) {
    if (!attempt.part->Append(std::string_view(data, bytes))) {
      attempt.FailOnDisk(errno);
      return 0;
    }
  } else {
    attempt.fetcher->body.append(data, bytes);
  }
  attempt.bodyBytes += bytes;
  if (attempt.acceptBody != nullptr && !attempt.headJudged) {
    attempt.head.append(data, std::min(bytes, kBodyHeadBytes - attempt.head.size()));
    if (attempt.head.size() >= kBodyHeadBytes && !attempt.JudgeHead()) {
      return 0;  // nothing more of a body that is not kept
    }
  }
  if (attempt.progress != nullptr) {
    attempt.progress->received.store(attempt.bodyBytes, std::memory_order_relaxed);
  }
  attempt.lastByte = Clock::now();
  if (attempt.maxBytesPerSec != 0 && !HoldToRate(attempt, bytes)) {
    return 0;
  }
  if (attempt.bodyBytes - attempt.markBytes >= kMinProgressBytes) {
    attempt.lastData = attempt.lastByte;
    attempt.markBytes = attempt.bodyBytes;
  }
  return bytes;
}

// Where a request goes: the scheme, the host name (lower case) and the port.
struct Origin {
  std::string scheme;
  std::string host;
  std::string port;

  bool operator==(const Origin&) const = default;
};

Origin OriginOf(const std::string& url) {
  Origin origin;
  CURLU* parsed = curl_url();
  if (parsed == nullptr) {
    return origin;
  }
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    for (auto [part, field, flags] :
         {std::tuple{CURLUPART_SCHEME, &origin.scheme, 0u},
          std::tuple{CURLUPART_HOST, &origin.host, 0u},
          std::tuple{CURLUPART_PORT, &origin.port, static_cast<unsigned>(CURLU_DEFAULT_PORT)}}) {
      char* text = nullptr;
      if (curl_url_get(parsed, part, &text, flags) == CURLUE_OK) {
        *field = text;
      }
      curl_free(text);
    }
  }
  curl_url_cleanup(parsed);
  for (char& c : origin.host) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return origin;
}

// The address a followed redirect from from goes to, with the Location location resolved
// against it as the HTTP library resolves a location it follows itself (spaces and bytes that
// may not stand in an address percent-encoded). False, with the transfer's failure set in the
// library's words, for a location it cannot read or one to a scheme other than http and https.
bool RedirectTarget(const std::string& from, const std::string& location, std::string& to,
                    Attempt& attempt) {
  CURLU* parsed = curl_url();
  if (parsed == nullptr) {
    attempt.FailTransfer(u"out of memory");
    return false;
  }
  char* target = nullptr;
  char* scheme = nullptr;
  CURLUcode code = curl_url_set(parsed, CURLUPART_URL, from.c_str(), 0);
  if (code == CURLUE_OK) {
    code =
        curl_url_set(parsed, CURLUPART_URL, location.c_str(), CURLU_URLENCODE | CURLU_ALLOW_SPACE);
  }
  if (code == CURLUE_OK) {
    code = curl_url_get(parsed, CURLUPART_URL, &target, 0);
  }
  if (code == CURLUE_OK) {
    code = curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0);
  }
  bool good = false;
  if (code != CURLUE_OK) {
    attempt.FailTransfer(u"The redirect target URL could not be parsed: " +
                         FromUtf8(curl_url_strerror(code)));
  } else if (std::string_view(scheme) != "http" && std::string_view(scheme) != "https") {
    attempt.FailTransfer(u"Protocol \"" + FromUtf8(scheme) +
                         u"\" not supported or disabled in libcurl");
  } else {
    to = target;
    good = true;
  }
  curl_free(target);
  curl_free(scheme);
  curl_url_cleanup(parsed);
  return good;
}

// The request's own header lines: the Accept-Encoding it asks for, then its extra lines, without
// line ends; empty lines are dropped.
std::vector<std::string> RequestHeaderLines(const HttpRequest& request) {
  std::vector<std::string> lines;
  std::string text = ToUtf8(request.extraHeaders);
  if (request.acceptCompressed) {
    text.insert(0, "Accept-Encoding: gzip, deflate\r\n");
  }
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
      lines.push_back(std::move(line));
    }
    start = end + 1;
  }
  return lines;
}

// The header list of one request of an attempt, for curl. On a request to another origin than
// the attempt's first (after a redirect), the request's own Authorization and Cookie lines are
// left out, and its Host line on one to another host, as the HTTP library leaves them out of the
// redirects it follows itself. cookies (the store's Cookie header for the request) joins the
// request's own Cookie line, or goes as a line of its own.
curl_slist* HopHeaderList(const std::vector<std::string>& lines, bool sameOrigin, bool sameHost,
                          const std::string& cookies, bool& good) {
  good = true;
  curl_slist* list = nullptr;
  bool cookiesSent = cookies.empty();
  const auto append = [&](const std::string& line) {
    curl_slist* longer = curl_slist_append(list, line.c_str());
    if (longer == nullptr) {
      good = false;
      return;
    }
    list = longer;
  };
  for (const std::string& line : lines) {
    const bool cookieLine = StartsWithNoCase(line, "cookie:");
    if ((!sameOrigin && (cookieLine || StartsWithNoCase(line, "authorization:"))) ||
        (!sameHost && StartsWithNoCase(line, "host:"))) {
      continue;
    }
    if (cookieLine && !cookiesSent && !TrimBlanks(std::string_view(line).substr(7)).empty()) {
      append(line + "; " + cookies);
      cookiesSent = true;
    } else {
      append(line);
    }
    if (!good) {
      return list;
    }
  }
  if (!cookiesSent) {
    append("Cookie: " + cookies);
  }
  return list;
}

// The header block as UTF-16 in to, within the room it has (header blocks are ASCII but for a
// rare header value).
void SetResponseHeaders(std::u16string& to, std::string_view block) {
  if (std::any_of(block.begin(), block.end(), [](char c) { return (c & 0x80) != 0; })) {
    to = FromUtf8(block);
    return;
  }
  to.resize(block.size());
  std::copy(block.begin(), block.end(), to.begin());
}

bool Cancelled(const CancelToken* cancel) {
  return cancel != nullptr && cancel->Cancelled();
}

// Runs the prepared request on slot to its end, checking the stop request and the time limits
// at least every kPollStep; the attempt as a whole must end by endBy (when set). False, with
// attempt.outcome saying why, when it was stopped, timed out or failed.
bool RunTransfer(net_internal::TransferSlot& slot, Attempt& attempt, const HttpRequest& request,
                 const CancelToken* cancel, const std::optional<Clock::time_point>& endBy) {
  attempt.errorText[0] = '\0';
  if (curl_multi_add_handle(slot.multi, slot.easy) != CURLM_OK) {
    attempt.FailTransfer(u"curl_multi_add_handle");
    return false;
  }
  const milliseconds connectLimit{request.connectTimeoutMs};
  const milliseconds readLimit{request.readTimeoutMs};
  attempt.phaseStart = Clock::now();
  attempt.lastData = attempt.phaseStart;
  while (true) {
    int running = 0;
    const CURLMcode performed = curl_multi_perform(slot.multi, &running);
    if (performed != CURLM_OK) {
      attempt.FailTransfer(FromUtf8(curl_multi_strerror(performed)));
      break;
    }
    if (running == 0) {
      break;
    }
    if (Cancelled(cancel)) {
      attempt.Fail(FetchFailure::kCancelled);
      break;
    }
    const Clock::time_point now = Clock::now();
    Clock::time_point deadline =
        attempt.inHeaders ? attempt.phaseStart + connectLimit : attempt.lastData + readLimit;
    if (endBy && *endBy <= deadline) {
      deadline = *endBy;
      if (now >= deadline) {
        attempt.Fail(FetchFailure::kTooLong, request.totalTimeoutMs);
        break;
      }
    }
    if (now >= deadline) {
      if (attempt.inHeaders) {
        attempt.Fail(FetchFailure::kNoResponse, request.connectTimeoutMs);
      } else if (now - attempt.lastByte < readLimit) {
        attempt.Fail(FetchFailure::kTooSlow, request.readTimeoutMs);
      } else {
        attempt.Fail(FetchFailure::kStalled, request.readTimeoutMs);
      }
      break;
    }
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - now) + milliseconds{1};
    const auto wait = std::min(left, kPollStep);
    const CURLMcode polled =
        curl_multi_poll(slot.multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
    if (polled != CURLM_OK) {
      attempt.FailTransfer(FromUtf8(curl_multi_strerror(polled)));
      break;
    }
  }
  if (!attempt.Failed()) {
    bool done = false;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(slot.multi, &queued)) {
      if (message->msg != CURLMSG_DONE || message->easy_handle != slot.easy) {
        continue;
      }
      done = true;
      const CURLcode result = message->data.result;
      if (result == CURLE_OPERATION_TIMEDOUT && attempt.inHeaders) {
        attempt.Fail(FetchFailure::kNoResponse, request.connectTimeoutMs);
      } else if (result != CURLE_OK) {
        attempt.FailTransfer(FromUtf8(attempt.errorText[0] != '\0' ? attempt.errorText
                                                                   : curl_easy_strerror(result)));
        if (attempt.outcome.failure == FetchFailure::kTransfer) {
          attempt.outcome.transferCode = static_cast<int>(result);
        }
      }
    }
    if (!done) {
      attempt.FailTransfer(u"transfer did not end");
    }
  }
  // With CURLOPT_QUICK_EXIT this does not wait for a host name lookup that still hangs.
  curl_multi_remove_handle(slot.multi, slot.easy);
  return !attempt.Failed();
}

// The verb of a request: GET unless it names another (HEAD asks for no body).
void SetVerb(CURL* easy, const std::u16string& verb) {
  if (verb == u"HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (!verb.empty() && verb != u"GET") {
    // Kept for every request of the attempt, redirects included.
    const std::string text = ToUtf8(verb);
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, text.c_str());  // curl copies the text
  }
}

// reuse false keeps the connection from being reused, before or after.
void SetReuse(CURL* easy, bool reuse) {
  curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, reuse ? 0L : 1L);
  curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, reuse ? 0L : 1L);
}

// 0 would mean curl's own default; the attempt's loop enforces the limit in any case.
void SetConnectTimeout(CURL* easy, uint32_t timeoutMs) {
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::max<uint32_t>(timeoutMs, 1)));
}

// What the callbacks of one attempt write to.
void SetAttempt(CURL* easy, Attempt& attempt) {
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, attempt.errorText);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &attempt);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &attempt);
}

// Sets the options every request of one attempt shares on a freshly reset easy handle.
// Redirects are not followed by the library: the attempt follows them itself, request by
// request. A kept handle (HttpFetcher::keepTransfer) keeps these for its next fetch, and
// Reconfigure sets only those a request may change: an option added here that differs from
// one request to another must be set by Reconfigure too, or be the same for every request.
void Configure(CURL* easy, const HttpRequest& request, bool reuse, Attempt& attempt) {
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, ToUtf8(request.userAgent).c_str());
  // A proxy's answer to CONNECT is no response of the site (its cookies are not the site's).
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // A stop or time limit must not wait for the resolver thread of a hanging lookup: it is left
  // to end on its own.
  curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPIDLE, kKeepAliveIdleSec);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPINTVL, kKeepAliveIntervalSec);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReadChunkBytes);
  SetConnectTimeout(easy, request.connectTimeoutMs);
  SetVerb(easy, request.verb);
  if (!reuse) {
    SetReuse(easy, false);
  }
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBody);
  SetAttempt(easy, attempt);
}

}  // namespace

namespace net_internal {

// A fetcher's kept transfer handle and what it was last configured with (see Configure).
struct KeptTransfer {
  const NetworkSession* session = nullptr;
  TransferPool* pool = nullptr;  // the session's, which takes the handle back
  TransferSlot slot;
  std::u16string userAgent;
  std::u16string verb;
  uint32_t connectTimeoutMs = 0;
  bool reuse = true;
  std::string headerBlock;  // the room of the last fetch's header block, for the next one
};

void KeptTransferRelease::operator()(KeptTransfer* kept) const {
  kept->pool->Release(kept->slot);
  delete kept;
}

}  // namespace net_internal

namespace {

// Sets on a kept handle what the request changes of its last configuration, and the proxy
// options afresh (a changed proxy setting leaves none of the old one behind).
void Reconfigure(net_internal::KeptTransfer& kept, const HttpRequest& request, bool reuse,
                 Attempt& attempt) {
  CURL* easy = kept.slot.easy;
  if (kept.userAgent != request.userAgent) {
    curl_easy_setopt(easy, CURLOPT_USERAGENT, ToUtf8(request.userAgent).c_str());
    kept.userAgent = request.userAgent;
  }
  if (kept.connectTimeoutMs != request.connectTimeoutMs) {
    SetConnectTimeout(easy, request.connectTimeoutMs);
    kept.connectTimeoutMs = request.connectTimeoutMs;
  }
  if (kept.verb != request.verb) {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(easy, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    SetVerb(easy, request.verb);
    kept.verb = request.verb;
  }
  if (kept.reuse != reuse) {
    SetReuse(easy, reuse);
    kept.reuse = reuse;
  }
  for (const CURLoption option :
       {CURLOPT_PROXY, CURLOPT_NOPROXY, CURLOPT_PROXYUSERNAME, CURLOPT_PROXYPASSWORD}) {
    curl_easy_setopt(easy, option, nullptr);
  }
  SetAttempt(easy, attempt);
}

}  // namespace

HttpRequest::HttpRequest(std::u16string address, std::u16string save, uint32_t timeoutMs)
    : url(std::move(address)),
      savePath(std::move(save)),
      readTimeoutMs(timeoutMs),
      connectTimeoutMs(timeoutMs) {}

bool Fetch(NetworkSession& session, const HttpRequest& request, HttpFetcher& fetcher,
           const CancelToken* cancel) {
  if (request.retryCount == 0) {
    fetcher.outcome = FetchOutcome{};
    fetcher.outcome.failure = FetchFailure::kTransfer;
    fetcher.outcome.detail = u"no attempt (retryCount 0)";
    return false;
  }
  for (unsigned attempt = 1;; ++attempt) {
    if (FetchOnce(session, request, fetcher, cancel)) {
      return true;
    }
    if (attempt >= request.retryCount || IsFinalFailure(fetcher.outcome)) {
      return false;
    }
    const milliseconds pause{1000 * static_cast<int64_t>(request.retryDelaySec)};
    if (cancel != nullptr) {
      if (cancel->WaitFor(pause)) {
        fetcher.outcome.failure = FetchFailure::kCancelled;
        return false;
      }
    } else {
      std::this_thread::sleep_for(pause);
    }
  }
}

bool FetchOnce(NetworkSession& session, const HttpRequest& request, HttpFetcher& fetcher,
               const CancelToken* cancel) {
  fetcher.body.clear();
  fetcher.compressed = false;
  fetcher.responseHeaders.clear();
  fetcher.savedPath.clear();
  fetcher.bodyBytes = 0;
  fetcher.outcome = FetchOutcome{};
  if (Cancelled(cancel)) {
    fetcher.outcome.failure = FetchFailure::kCancelled;
    return false;
  }
  const std::string url = EncodeUrl(request.url);
  // The address is read once: whether it can be fetched, and its first request's cookie rules.
  CookieUrl firstHop;
  if (!ParseCookieUrl(url, firstHop)) {
    fetcher.outcome.failure = FetchFailure::kBadAddress;
    return false;
  }
  net_internal::SessionParts& parts = session.Parts();
  // A fetcher that keeps its handle goes on with it, configured, on the same session.
  if (fetcher.kept && (!fetcher.keepTransfer || fetcher.kept->session != &session)) {
    fetcher.kept.reset();
  }
  net_internal::KeptTransfer* kept = fetcher.kept.get();
  net_internal::TransferSlot slot;
  if (kept != nullptr) {
    slot = kept->slot;
  } else if (!parts.pool.Acquire(slot)) {
    fetcher.outcome.failure = FetchFailure::kTransfer;
    fetcher.outcome.detail = u"out of memory";
    return false;
  }
  std::optional<Clock::time_point> endBy;
  if (request.totalTimeoutMs != 0) {
    endBy = Clock::now() + milliseconds{request.totalTimeoutMs};
  }
  // A saved body goes straight to its file; fetcher.body stays empty.
  std::optional<net_internal::PartFile> part;
  if (!request.savePath.empty()) {
    part.emplace(ToUtf8(request.savePath), parts.releaser, session.UnnamedPartFiles());
    if (request.noKeptPart) {
      part->KnownWithoutKept();
    }
  }
  // A kept part of this address is taken up: the rest is asked for.
  std::vector<std::string> lines = RequestHeaderLines(request);
  uint64_t keptBytes = 0;
  std::string keptValidator;
  if (part && request.resumable && !request.noKeptPart &&
      part->OpenKept(url, keptBytes, keptValidator)) {
    lines.push_back("Range: bytes=" + std::to_string(keptBytes) + "-");
    lines.push_back("If-Range: " + keptValidator);
  }
  const std::vector<std::string>& headerLines = lines;
  Attempt attempt;
  attempt.resumeFrom = keptBytes;
  attempt.validator = keptValidator;
  if (kept != nullptr) {
    attempt.headerBlock.swap(kept->headerBlock);
    attempt.headerBlock.clear();
  }
  attempt.fetcher = &fetcher;
  attempt.cancel = cancel;
  attempt.progress = request.progress;
  if (attempt.progress != nullptr) {
    attempt.progress->received.store(0, std::memory_order_relaxed);
    attempt.progress->total.store(0, std::memory_order_relaxed);
  }
  attempt.part = part ? &*part : nullptr;
  attempt.minBytes = uint64_t{request.minKiB} * 1024;
  attempt.maxBytes = uint64_t{request.maxKiB} * 1024;
  attempt.capBytes = request.maxKiB == 0 ? kMaxPageBytes : attempt.maxBytes;
  attempt.cookies = &session.Cookies();
  attempt.maxBytesPerSec = request.maxBytesPerSec;
  attempt.acceptBody = request.acceptBody ? &request.acceptBody : nullptr;
  const bool reuse = session.ConnectionReuse();
  if (kept != nullptr) {
    Reconfigure(*kept, request, reuse, attempt);
  } else {
    Configure(slot.easy, request, reuse, attempt);
  }
  if (!parts.proxy.Configure(slot.easy)) {
    attempt.FailTransfer(u"代理设置无法使用");  // nothing is sent around the proxy
  }

  // One request per address: each carries the cookies the store holds for it, and its
  // response's cookies are kept before the next request (a redirect's) is made.
  // The first address's origin is read only when a redirect leads elsewhere.
  std::optional<Origin> first;
  std::string hopUrl = url;
  for (int redirects = 0; !attempt.Failed();) {
    CookieUrl hop;
    bool sameOrigin = true;
    bool sameHost = true;
    if (redirects == 0) {
      hop = std::move(firstHop);
    } else {
      if (!ParseCookieUrl(hopUrl, hop)) {
        hop = CookieUrl{};  // no cookies go or are taken
      }
      if (!first) {
        first = OriginOf(url);
      }
      const Origin origin = OriginOf(hopUrl);
      sameOrigin = origin == *first;
      sameHost = origin.host == first->host;
    }
    attempt.hop = &hop;
    bool headersGood = false;
    curl_slist* headers = HopHeaderList(headerLines, sameOrigin, sameHost,
                                        session.Cookies().CookieHeaderFor(hop), headersGood);
    if (!headersGood) {
      curl_slist_free_all(headers);
      attempt.FailTransfer(u"out of memory");
      break;
    }
    curl_easy_setopt(slot.easy, CURLOPT_URL, hopUrl.c_str());
    curl_easy_setopt(slot.easy, CURLOPT_HTTPHEADER, headers);
    const Clock::time_point sent = Clock::now();
    const uint64_t bytesBefore = attempt.bodyBytes;
    RunTransfer(slot, attempt, request, cancel, endBy);
    if (session.Log()) {
      const std::string method = ToUtf8(request.verb);
      FetchOutcome outcome = attempt.outcome;
      outcome.httpStatus = attempt.status;  // set for the fetch's own outcome at its end
      const std::u16string failure = FailureReason(outcome);
      session.Log()(RequestRecord{method, hopUrl, attempt.status, attempt.bodyBytes - bytesBefore,
                                  std::chrono::duration_cast<milliseconds>(Clock::now() - sent),
                                  failure});
    }
    curl_easy_setopt(slot.easy, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
    attempt.hop = nullptr;
    if (attempt.Failed() || !attempt.redirecting) {
      break;
    }
    if (redirects == kMaxRedirects) {
      attempt.FailTransfer(u"Maximum (" + DecimalText(kMaxRedirects) + u") redirects followed");
      break;
    }
    std::string next;
    if (!RedirectTarget(hopUrl, attempt.location, next, attempt)) {
      break;
    }
    hopUrl = std::move(next);
    ++redirects;
    attempt.redirecting = false;
    if (Cancelled(cancel)) {
      attempt.Fail(FetchFailure::kCancelled);
    }
  }
  curl_easy_setopt(slot.easy, CURLOPT_ERRORBUFFER, nullptr);
  if (!fetcher.keepTransfer) {
    parts.pool.Release(slot);
  } else if (kept == nullptr) {
    fetcher.kept.reset(new net_internal::KeptTransfer{&session,
                                                      &parts.pool,
                                                      slot,
                                                      request.userAgent,
                                                      request.verb,
                                                      request.connectTimeoutMs,
                                                      reuse,
                                                      {}});
  }

  SetResponseHeaders(fetcher.responseHeaders, attempt.headerBlock);
  fetcher.compressed = NamesCompression(attempt.headerBlock);
  if (!attempt.Failed()) {
    const uint64_t size = attempt.bodyBytes;
    if (size < attempt.minBytes) {
      attempt.Fail(FetchFailure::kTooSmall, attempt.minBytes);
    } else if (attempt.maxBytes != 0 && size > attempt.maxBytes) {
      attempt.Fail(FetchFailure::kTooLarge, attempt.maxBytes);
    }
  }
  if (!attempt.Failed() && Cancelled(cancel)) {
    attempt.Fail(FetchFailure::kCancelled);
  }
  if (!attempt.Failed() && attempt.acceptBody != nullptr && !attempt.headJudged) {
    attempt.JudgeHead();  // a body shorter than kBodyHeadBytes
  }
  if (part) {
    if (attempt.Failed()) {
      if (request.resumable && Resumable(attempt)) {
        part->Keep(url, attempt.validator);
      } else {
        part->Discard();
      }
    } else {
      std::string savedTo;
      int error = 0;
      if (part->Commit(request.alternativePath, kMaxAlternativeNames, savedTo, error)) {
        fetcher.savedPath = FromUtf8(savedTo);
      } else if (error == EEXIST) {
        attempt.Fail(FetchFailure::kFileExists);
      } else {
        attempt.FailOnDisk(error);
      }
    }
  }
  attempt.outcome.httpStatus = attempt.status;
  fetcher.bodyBytes = attempt.bodyBytes;
  fetcher.outcome = std::move(attempt.outcome);
  if (fetcher.kept) {
    fetcher.kept->headerBlock.swap(attempt.headerBlock);  // its room serves the next fetch
  }
  if (keptBytes != 0 && fetcher.outcome.failure == FetchFailure::kHttpStatus &&
      fetcher.outcome.httpStatus == 416) {
    // The kept part does not fit what the server has now; it is gone, and the whole body is
    // asked for once more.
    return FetchOnce(session, request, fetcher, cancel);
  }
  return fetcher.outcome.Succeeded();
}

}  // namespace tarnwick
