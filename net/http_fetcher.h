#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "net/cancel_token.h"
#include "net/fetch_outcome.h"
#include "net/text_decoding.h"

namespace tarnwick {

class NetworkSession;

namespace net_internal {
struct KeptTransfer;
struct KeptTransferRelease {
  void operator()(KeptTransfer* kept) const;
};
}  // namespace net_internal

// A page, a body fetched without a maximum of its own, is held to this many bytes: its body, and
// then its body and its text together, two bytes a UTF-16 unit (see HttpFetcher::TextRoom).
inline constexpr uint64_t kMaxPageBytes = uint64_t{256} << 20;

// How many of a body's first bytes HttpRequest::acceptBody is shown.
inline constexpr std::size_t kBodyHeadBytes = 1024;

// The User-Agent a request sends unless the configuration names another.
inline constexpr char16_t kUserAgent[] =
    u"Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 5.1; Trident/4.0; .NET CLR 3.0.04506.648; "
    u".NET CLR 3.5.21022; .NET CLR 2.0.50727;)";

// How far the body of one fetch has come: written on the fetching thread, read from any thread
// (a download's progress). Each attempt starts it again from 0.
struct TransferProgress {
  std::atomic<uint64_t> received{0};  // body bytes of the current attempt so far
  std::atomic<uint64_t> total{0};     // the length the final response announced; 0: unknown
};

// What to fetch and how. A page and a picture differ only in these fields: a page asks for a
// compressed body (acceptCompressed), which it keeps in memory and reads as text
// (HttpFetcher::DecodeText); a picture goes to its file (savePath, alternativePath) within its
// sizes and time (minKiB, maxKiB, totalTimeoutMs).
struct HttpRequest {
  HttpRequest(std::u16string address, std::u16string save, uint32_t timeoutMs);

  std::u16string url;
  std::u16string verb = u"GET";
  // Sent exactly as written; "\r\n"-separated lines. A Cookie line is sent with the session's
  // cookies for the address after its own, as one header.
  std::u16string extraHeaders;
  // Asks for a gzip or deflate body ("Accept-Encoding: gzip, deflate", before extraHeaders); the
  // body is kept as it came (HttpFetcher::compressed says whether it is).
  bool acceptCompressed = false;
  std::u16string savePath;      // when not empty, the body is written here (see Fetch)
  uint32_t readTimeoutMs;       // a body that delivers less than 1 KiB in this long fails
  uint32_t connectTimeoutMs;    // bounds connecting and getting the response headers
  uint32_t minKiB = 0;          // 0 = no minimum
  uint32_t maxKiB = 0;          // 0 = no maximum of its own (see Fetch)
  uint32_t totalTimeoutMs = 0;  // an attempt that takes longer fails; 0 = no such limit
  uint8_t retryCount = 1;
  uint8_t retryDelaySec = 1;
  // A saved body that fails or is stopped after some of it came is kept to be resumed when its
  // response named a validator (a strong ETag, else Last-Modified) and took byte ranges
  // ("Accept-Ranges: bytes", or a 206): the next fetch of this address to savePath asks for the
  // rest with "Range: bytes=N-" and "If-Range"; a 206 whose Content-Range starts at N is
  // appended, a 200 starts over, a 416 drops the kept part and fetches the whole once more.
  bool resumable = false;
  // With resumable: the caller knows that savePath has no kept part (none was in its folder when
  // the run began, and this is the picture's first fetch), so none is looked for.
  bool noKeptPart = false;
  // The body is read at most this fast, in bytes a second, counted from its first byte: the
  // fetch waits as it gets ahead (a stop ends the wait). 0: as fast as it comes.
  uint64_t maxBytesPerSec = 0;
  std::u16string userAgent = kUserAgent;  // sent as User-Agent
  // A saved body never replaces a file. When savePath is taken, the body goes to the first free
  // one of alternativePath(1), alternativePath(2), ...; an empty answer gives up (the attempt
  // then fails with FetchFailure::kFileExists). Unset: a taken savePath fails the attempt.
  // Called on the fetching thread.
  std::function<std::u16string(uint32_t n)> alternativePath;
  // When set, a body is kept only when this answers true for its first bytes (kBodyHeadBytes of
  // them, or all of a shorter body) and the final response's Content-Type value (empty when it
  // has none). Otherwise the attempt fails at once with FetchFailure::kNotPicture (detail: the
  // Content-Type), is not tried again, and leaves no file. Called at most once an attempt, on
  // the fetching thread.
  using BodyCheck = std::function<bool(std::string_view head, std::string_view contentType)>;
  BodyCheck acceptBody;
  // When set, kept up to date with the body's progress as it arrives. Not owned; must outlive
  // the fetch.
  TransferProgress* progress = nullptr;
};

// The latest response.
struct HttpFetcher {
  std::u16string responseHeaders;  // raw header block of the final response, CR LF lines
  std::string body;                // exactly as received (still compressed when it was); stays
                                   // empty when the request had a savePath
  // The final response's Content-Encoding names gzip, x-gzip or deflate (any letter case).
  bool compressed = false;
  FetchOutcome outcome;      // of the latest attempt: why it failed, the final HTTP status
  std::u16string savedPath;  // where a saved body went (savePath or an alternative); else empty
  uint64_t bodyBytes = 0;    // the body's length as received (before any inflating)

  // Set by a caller that fetches one address after another on one session (a download
  // worker): the fetcher then keeps its transfer handle, configured, from one fetch to the next
  // and sets only what a request changes, instead of taking one from the session's pool and
  // setting it up each time. The handle goes back to the pool when the fetcher is destroyed or
  // fetches on another session, so the session must outlive such a fetcher.
  bool keepTransfer = false;
  std::unique_ptr<net_internal::KeptTransfer, net_internal::KeptTransferRelease> kept;

  // The most UTF-16 units the body's text may have: what the body leaves of kMaxPageBytes, two
  // bytes a unit, so that the body and its text together stay within it (never more than
  // kMaxPageTextUnits).
  std::size_t TextRoom() const;

  // The body as text, read as decoding says (see net/text_decoding.h): in the character set
  // the response declares, else in decoding.charset; entities decoded. At most maxUnits UTF-16
  // units of it (never more than TextRoom()); cut, when given, tells whether the text was cut
  // there. Changes nothing.
  std::u16string DecodeText(const TextDecoding& decoding, std::size_t maxUnits = kMaxPageTextUnits,
                            bool* cut = nullptr) const;
};

// Up to retryCount attempts, with retryDelaySec seconds of pause between two of them; a status
// of 400-499 other than 408 and 429 ends at once (another attempt would get the same), and no
// pause follows the last attempt. Safe to call from many threads at once, with one session or
// several, each with its own request and fetcher. A cancelled token ends the transfer (and the
// pause) promptly; a cancelled fetch answers false and writes no file. Every attempt uses session's
// connections, proxy and cookies (net/network.h); the session must outlive the call. An attempt
// fails on: an address that is not http or https, a time limit (connecting and the headers,
// a body that stalls or trickles, the whole attempt), a size limit (a body without maxKiB is
// capped at kMaxPageBytes), more than 10 redirects or one to another scheme, a final status
// of 400 or more, and a body that cannot be saved; fetcher.outcome then says which, with
// libcurl's error text or the errno text. A saved body is written as it arrives to a temporary
// file in savePath's folder (never held in memory): an unnamed one (O_TMPFILE) where the file
// system has them, else a hidden ".<name>.tarnwick-part-XXXXXX" one; after a good transfer it gets
// its name without replacing any file (see alternativePath), so nothing partial is ever visible,
// and a failed or cancelled attempt leaves no file and existing files as they were (what it
// wrote is freed on a thread of the session's, which the attempt does not wait for), but for
// the hidden kept part of a resumable request (HttpRequest::resumable).
// A host name lookup that hangs holds neither a stop nor a time limit. TCP keep-alive is on.
// Redirects (300, 301, 302, 303, 307 and 308 with a Location) are followed by the attempt
// itself, one request per address, over the same kept-alive connections: each request carries
// the Cookie header session.Cookies() makes for its address (net/cookie_store.h), and each
// response's Set-Cookie headers are kept there before the next request is made; only the final
// response's headers and body are kept (a redirect's body is read and dropped). The limit for
// connecting and the headers starts again with each request; the whole-attempt limit spans them
// all. The verb and the extra headers go with every request,
// but for the Authorization and Cookie lines, which do not go to another origin (scheme, host and
// port), and the Host line, which does not go to another host.
bool Fetch(NetworkSession& session, const HttpRequest& request, HttpFetcher& fetcher,
           const CancelToken* cancel = nullptr);

// One complete attempt.
bool FetchOnce(NetworkSession& session, const HttpRequest& request, HttpFetcher& fetcher,
               const CancelToken* cancel = nullptr);

}  // namespace tarnwick
