/*
 * Passes pages from fetching threads to one consumer in page order. Fill claims addresses into
 * work_, Serve takes them from there and puts each result into done_ under its index, and Next
 * waits for index taken_. The difference between claimed_ and taken_ bounds how much is queued, in
 * flight or finished. mutex_ guards this state and is let go during each fetch, so the threads do
 * not hold one another up.
 */
#include "job/page_prefetcher.h"

#include <system_error>
#include <utility>

namespace tarnwick {

PagePrefetcher::PagePrefetcher(NetworkSession& session, PageRangeExpansion pages,
                               HttpRequest request, TextDecoding decoding, CancelToken& stop,
                               PagePreparer prepare, size_t ahead)
    : session_(session),
      pages_(std::move(pages)),
      request_(std::move(request)),
      decoding_(std::move(decoding)),
      stop_(stop),
      prepare_(std::move(prepare)),
      ahead_(ahead > 0 ? ahead : 1) {
  // A thread started by Fill blocks on this mutex until the constructor's body is done.
  std::lock_guard lock(mutex_);
  Fill();
}

PagePrefetcher::~PagePrefetcher() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    work_.clear();
    // The token belongs to the caller, so it is cancelled only for a fetch in flight; a run that
    // ended by itself leaves it as it was.
    if (running_ > 0) {
      stop_.Cancel();
    }
    // Joined outside the lock, because Serve needs mutex_ to finish.
    threads.swap(threads_);
  }
  workAdded_.notify_all();
  for (std::thread& thread : threads) {
    thread.join();
  }
}

void PagePrefetcher::Fill() {
  // The first page alone until the loop has it; then up to ahead_ pages past the loop's.
  const uint64_t room = taken_ == 0 ? 1 : ahead_;
  size_t added = 0;
  // With ahead_ 6 and taken_ 1, claiming goes on until claimed_ is 7, so pages 1 to 6 are ahead.
  // claimed_ is never below taken_, so the subtraction cannot wrap.
  while (!rangeDone_ && !stop_.Cancelled() && claimed_ - taken_ < room) {
    Work work{claimed_, {}, claimed_ == 0};
    if (!pages_.Next(work.address)) {
      rangeDone_ = true;
      break;
    }
    ++claimed_;
    ++added;
    work_.push_back(std::move(work));
    // idle_ still counts threads notified but not yet awake, so it is compared with the whole
    // queue: two pages queued and one idle thread start another.
    if (work_.size() > idle_ && threads_.size() < ahead_) {
      try {
        threads_.emplace_back([this] { Serve(); });
      } catch (const std::system_error&) {
        // The threads there are take the work in turn; with none, Next fetches it.
      }
    }
  }
  // One waiting thread for each page added; the others sleep on.
  for (size_t i = 0; i < added; ++i) {
    workAdded_.notify_one();
  }
}

bool PagePrefetcher::Next(FetchedPage& page, const std::function<void()>& whileWaiting) {
  {
    // The page before goes before the next one comes (assigning an empty page to it would keep
    // its text's buffer).
    const FetchedPage before = std::move(page);
  }
  std::unique_lock lock(mutex_);
  Fill();
  // Fill has just run, so nothing claimed and untaken means the range is done or stopped.
  if (taken_ == claimed_) {
    return false;
  }
  if (threads_.empty() && !work_.empty()) {
    const Work work = std::move(work_.front());
    work_.pop_front();
    lock.unlock();
    HttpFetcher fetcher;
    FetchedPage fetched = FetchPage(work.address, fetcher, false);
    lock.lock();
    done_.emplace(work.index, std::move(fetched));
  }
  const auto arrived = [this] { return done_.contains(taken_); };
  if (whileWaiting) {
    // The lock is released around the callback so that threads can deliver pages meanwhile.
    while (!pageDone_.wait_for(lock, kWaitingInterval, arrived)) {
      lock.unlock();
      whileWaiting();
      lock.lock();
    }
  } else {
    pageDone_.wait(lock, arrived);
  }
  auto found = done_.find(taken_);
  page = std::move(found->second);
  done_.erase(found);
  ++taken_;
  // The place just freed is filled before the caller starts working on its page.
  Fill();
  if (page.tooLargeAhead) {
    lock.unlock();
    HttpFetcher fetcher;
    page = FetchPage(page.address, fetcher, false);
  }
  return true;
}

void PagePrefetcher::Serve() {
  HttpFetcher fetcher;
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    workAdded_.wait(lock, [this] { return closing_ || !work_.empty(); });
    --idle_;
    if (closing_) {
      return;
    }
    const Work work = std::move(work_.front());
    work_.pop_front();
    ++running_;
    lock.unlock();
    FetchedPage page = FetchPage(work.address, fetcher, !work.full);
    lock.lock();
    --running_;
    done_.emplace(work.index, std::move(page));
    // A page that arrives early wakes nobody: if page 3 ends while page 2 is awaited, a later Next
    // finds it in done_.
    if (work.index == taken_) {
      pageDone_.notify_one();  // the page the loop waits for
    }
  }
}

FetchedPage PagePrefetcher::FetchPage(const std::u16string& address, HttpFetcher& fetcher,
                                      bool ahead) const {
  HttpRequest request = request_;
  request.url = address;
  // A smaller limit of the request's own is kept; 8192 becomes 4096, and so does 0.
  if (ahead && (request.maxKiB == 0 || request.maxKiB > kAheadPageKiB)) {
    request.maxKiB = kAheadPageKiB;
  }
  FetchedPage page;
  page.address = address;
  page.fetched = Fetch(session_, request, fetcher, &stop_);
  page.outcome = fetcher.outcome;
  if (ahead && !page.fetched && page.outcome.failure == FetchFailure::kTooLarge) {
    page.tooLargeAhead = true;
  } else if (page.fetched) {
    bool cut = false;
    page.text = fetcher.DecodeText(decoding_, ahead ? kAheadPageUnits : kMaxPageTextUnits, &cut);
    page.cut = cut;
    if (ahead && cut) {
      page.tooLargeAhead = true;
      page.fetched = false;
      // Only the address is needed for the second fetch, so the text's memory is given back now.
      std::u16string().swap(page.text);
    } else if (ahead && prepare_) {
      prepare_(page);
      page.prepared = true;
    }
  }
  // Serve keeps its fetcher between pages; the swap frees the buffer, which clear() need not do.
  std::string().swap(fetcher.body);
  return page;
}

}  // namespace tarnwick
