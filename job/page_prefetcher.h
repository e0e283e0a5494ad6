#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "extract/page_range.h"
#include "net/cancel_token.h"
#include "net/fetch_outcome.h"
#include "net/http_fetcher.h"
#include "net/network.h"
#include "net/text_decoding.h"

namespace tarnwick {

// At most this many pages of a run are fetched ahead of the page loop: in flight, or fetched and
// not yet taken.
inline constexpr size_t kPagesAhead = 6;

// A page fetched ahead of the one the loop waits for is held to this much body and text, so that
// the pages ahead add little to the memory a run needs; a page that is larger is fetched again,
// in full, when the loop reaches it.
inline constexpr unsigned kAheadPageKiB = 4096;
inline constexpr size_t kAheadPageUnits = size_t{4} << 20;

// One page of the range as the page loop takes it.
struct FetchedPage {
  std::u16string address;
  bool fetched = false;  // false: outcome says why (FetchFailure::kCancelled after a stop)
  FetchOutcome outcome;  // of the page's last attempt
  std::u16string text;   // the body decoded as the prefetcher's decoding says, when fetched
  bool cut = false;      // the text was cut at the page's bound (HttpFetcher::TextRoom)
  // What the prefetcher's prepare step made of the page, on the fetching thread, when prepared.
  // The first page of a run and a page fetched again in full are not prepared: the loop takes
  // them as they come.
  std::vector<std::u16string> pictures;
  bool picturesCut = false;  // the prepare step read only the first part of the text
  bool prepared = false;
  bool tooLargeAhead = false;  // fetched ahead and larger than a page ahead may be: fetch again
};

// Work on a fetched page that can be done ahead of the loop. Called on a fetching thread, for
// several pages at once.
using PagePreparer = std::function<void(FetchedPage& page)>;

// Fetches the pages of a range on threads of its own (up to kPagesAhead, each with its own
// fetcher) and hands them to the page loop strictly in page order, one Next at a time. The first
// page is fetched alone, so the cookies it sets go with every later page; once it is taken, up
// to kPagesAhead pages after the one the loop holds are in flight or waiting. A cancelled stop
// token ends the fetches in flight (and the pause after a failed one) and starts no new one.
// A page that is fetched ahead is kept until Next hands it over or the prefetcher goes. Only the
// first page, which the loop waits for with no page in hand, is fetched with the page's full
// limits; the others are held to kAheadPageKiB and kAheadPageUnits and fetched again by Next,
// in full, when they are larger. So a run holds at most one page of full size at a time.
//
// Next and the destructor are called from one thread (the job thread); the fetches run on the
// prefetcher's threads, which it joins before it goes. When no thread can be started, Next
// fetches each page itself.
class PagePrefetcher {
 public:
  // Every page is fetched on session with a copy of request whose url is the page's address,
  // and its body read as decoding says. prepare (when set) is called on the fetching thread for
  // every page fetched ahead (see FetchedPage::prepared). session and stop must outlive the
  // prefetcher.
  PagePrefetcher(NetworkSession& session, PageRangeExpansion pages, HttpRequest request,
                 TextDecoding decoding, CancelToken& stop, PagePreparer prepare = {},
                 size_t ahead = kPagesAhead);
  // Drops the pages not taken. When a fetch is still in flight, it cancels stop so that the
  // fetch ends at once (the pages of the run are over), then joins every thread.
  ~PagePrefetcher();
  PagePrefetcher(const PagePrefetcher&) = delete;
  PagePrefetcher& operator=(const PagePrefetcher&) = delete;

  // The next page of the range in page order, once its fetch has ended; false when the range
  // is done, or after a stop for the pages whose fetch had not been started. While it waits for
  // a fetch of its threads, whileWaiting (when set) is called every kWaitingInterval.
  static constexpr std::chrono::milliseconds kWaitingInterval{100};
  bool Next(FetchedPage& page, const std::function<void()>& whileWaiting = {});

 private:
  struct Work {
    uint64_t index = 0;
    std::u16string address;
    bool full = false;  // fetched with the page's full limits
  };

  // Claims the next pages while there is room, and starts a thread for work no idle one takes.
  // Job thread, with mutex_ held.
  void Fill();
  void Serve();
  // The page at address; ahead: held to the limits of a page fetched ahead, and marked
  // tooLargeAhead when it is larger.
  FetchedPage FetchPage(const std::u16string& address, HttpFetcher& fetcher, bool ahead) const;

  NetworkSession& session_;
  PageRangeExpansion pages_;
  const HttpRequest request_;
  const TextDecoding decoding_;
  CancelToken& stop_;
  const PagePreparer prepare_;
  const size_t ahead_;

  std::mutex mutex_;  // guards everything below
  std::condition_variable workAdded_;
  std::condition_variable pageDone_;
  bool rangeDone_ = false;
  bool closing_ = false;
  uint64_t claimed_ = 0;  // pages taken from the range
  uint64_t taken_ = 0;    // pages handed to the loop
  size_t idle_ = 0;       // threads waiting for work
  size_t running_ = 0;    // fetches in flight
  std::deque<Work> work_;
  std::map<uint64_t, FetchedPage> done_;
  std::vector<std::thread> threads_;
};

}  // namespace tarnwick
