#include "job/page_loop.h"

#include <algorithm>
#include <functional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "extract/link_extractor.h"
#include "extract/page_range.h"
#include "job/page_prefetcher.h"
#include "job/picture_list.h"
#include "job/run_job.h"
#include "net/http_fetcher.h"
#include "net/text_decoding.h"
#include "net/url_resolution.h"
#include "text/text_toolkit.h"

namespace tarnwick {

AddressResolver ResolverFor(AddressResolution resolution) {
  return resolution == AddressResolution::kFolderJoin ? &ResolveAddress : &ResolveUrlReference;
}

std::u16string PageFailureText(std::u16string_view address, std::u16string_view reason) {
  return u"无法读取网页：" + std::u16string(address) + u"（" + std::u16string(reason) + u"）";
}

std::u16string PageCutText(std::u16string_view address) {
  return u"网页太大，只读取了前面的部分：" + std::u16string(address);
}

std::u16string PageCapText(uint32_t cap, std::u16string_view address) {
  return u"网页中的图片超过" + DecimalText(cap) + u"张，只取前" + DecimalText(cap) + u"张：" +
         std::u16string(address);
}

std::u16string JobCapText(uint32_t cap) {
  return u"图片已达上限" + DecimalText(cap) + u"张，不再读取后面的网页";
}

HtmlLimits ParseLimitsFor(size_t textUnits) {
  HtmlLimits limits;
  const size_t textBytes = textUnits * sizeof(char16_t);
  const size_t room = textBytes < kParseBudgetBytes ? kParseBudgetBytes - textBytes : 0;
  limits.maxTreeBytes = std::clamp(room, kMinTreeBytes, limits.maxTreeBytes);
  return limits;
}

PagePictures PicturesOfPage(std::u16string_view pageAddress, std::u16string& text,
                            const RuleSet& rule, std::u16string& albumName, AddressResolver resolve,
                            size_t maxAddresses) {
  if (IsAutomaticRuleSet(rule)) {
    return FindPagePictures(pageAddress, text, rule, albumName, resolve, maxAddresses,
                            ParseLimitsFor(text.size()));
  }
  return {ExtractPage(pageAddress, text, rule, albumName, resolve, maxAddresses), false};
}

namespace {

// How many pictures the next page may add, and whether the job's cap (not the page's) is the
// one that sets it.
struct PictureRoom {
  size_t count = 0;
  bool jobCap = false;
};

PictureRoom RoomFor(const AppConfig& config, size_t listed) {
  const size_t job = listed < config.maxPicturesPerJob ? config.maxPicturesPerJob - listed : 0;
  if (job <= config.maxPicturesPerPage) {
    return {job, true};
  }
  return {config.maxPicturesPerPage, false};
}

}  // namespace

std::u16string CrawlPages(RunningJob& job) {
  const RuleSet& rule = job.request.rules;
  JobObserver& observer = job.observer;
  if (rule.kstart.empty() || rule.kend.empty()) {
    observer.OnMessage(MessageKind::kOwn, kMsgKeywordsRequired);
    return kMsgKeywordsRequired;
  }
  PageRangeExpansion pages = ExpandPageRange(rule.range);
  if (pages.StartAfterEnd()) {
    observer.OnMessage(MessageKind::kOwn, kMsgStartAfterEnd);
    return kMsgStartAfterEnd;
  }
  const size_t pageCount =
      rule.range.pageUrl.find(u"(*)") == std::u16string::npos
          ? 1
          : static_cast<size_t>(uint64_t{rule.range.rangeTo} - rule.range.rangeFrom + 1);
  size_t pagesTaken = 0;
  const AppConfig& config = job.request.config;
  const bool sendReferer = config.sendReferer;
  const AddressResolver resolve = ResolverFor(config.addressResolution);

  HttpRequest request(u"", u"", config.responseTimeoutSec * 1000);
  request.acceptCompressed = true;
  request.userAgent = UserAgentFor(config);
  DownloadJob& list = job.list;
  // The pictures of each page are found on the fetching threads too, as for any page but the
  // one that gives the album name (ExtractPage takes the name from the text it is given, which it
  // may shorten): that one is read here. A page adds at most its cap plus the one more.
  const size_t pageLimit = static_cast<size_t>(config.maxPicturesPerPage) + 1;
  const bool automatic = IsAutomaticRuleSet(rule);
  const auto prepare = [&rule, resolve, pageLimit, automatic](FetchedPage& page) {
    if (page.text.empty()) {
      return;
    }
    if (automatic) {
      // Several pages are parsed ahead at once, each within a smaller bound; a page that needs
      // more is parsed again by the loop within the whole bound.
      constexpr HtmlLimits kAheadLimits{.maxInputBytes = size_t{4} << 20,
                                        .maxTreeBytes = size_t{12} << 20};
      std::u16string known = u"-";  // the album name is not taken from a page read ahead
      PagePictures found =
          FindPagePictures(page.address, page.text, rule, known, resolve, pageLimit, kAheadLimits);
      page.pictures = std::move(found.addresses);
      page.picturesCut = found.cut;
      return;
    }
    page.pictures = ExtractAddresses(page.address, page.text, rule, resolve, pageLimit);
  };
  // A page that names no character set of its own is UTF-8 when it all is, else ANSI.
  const TextDecoding decoding{.inflate = true,
                              .charset = Charset::kDetect,
                              .ansi = AnsiCodePage::FromSetting(config.ansiCodePage)};
  const HttpRequest followRequest = request;
  PagePrefetcher prefetcher(job.network, std::move(pages), std::move(request), decoding,
                            job.pageStop, prepare);
  // The automatic rule set lists each picture once in a run: a picture that every page of a
  // gallery shows (the site's logo, a banner) is saved once, not once for each page.
  std::unordered_set<std::u16string> listed;
  const auto dropListed = [&listed](std::vector<std::u16string>& pictures) {
    std::erase_if(pictures,
                  [&listed](const std::u16string& picture) { return listed.contains(picture); });
  };
  // With followNext, the page a read page's "next" link names (FindNextPage), taken from the
  // last page of the range read and then from each page followed.
  const uint32_t followNext = job.request.followNext;
  std::u16string nextPage;
  std::unordered_set<std::u16string> visited;
  // Takes one page as the loop has it; false when the loop is to end (a stop, a full list).
  const auto take = [&](FetchedPage& page) {
    const std::u16string& address = page.address;
    if (!page.fetched) {
      if (job.Stopped() || page.outcome.failure == FetchFailure::kCancelled) {
        return false;
      }
      PageResult failure{address, false, page.outcome, FailureReason(page.outcome), 0};
      observer.OnStatus(PageFailureText(address, failure.reason));
      job.pages.push_back(std::move(failure));
      observer.OnPageTaken(++pagesTaken, pageCount, address);
      return true;
    }
    job.pages.push_back(PageResult{address, true, page.outcome, {}, 0});
    observer.OnPageTaken(++pagesTaken, pageCount, address);
    if (page.text.empty()) {
      return true;
    }
    if (followNext > 0) {
      nextPage = FindNextPage(address, page.text, resolve, ParseLimitsFor(page.text.size()));
    }
    // One address more than there is room for tells that the page has more; the pictures the
    // run has listed already are passed over, so a page is read for that many more.
    const PictureRoom room = RoomFor(config, list.picUrls.size());
    std::vector<std::u16string> pictures;
    bool partlyParsed = false;
    bool found = false;
    if (page.prepared && !page.picturesCut && !job.albumName.empty()) {
      // A page read ahead was read for its cap plus one; when the pictures listed before leave
      // fewer than the room it may have more, and it is read again here.
      const bool full = page.pictures.size() >= pageLimit;
      pictures = std::move(page.pictures);
      dropListed(pictures);
      found = !full || pictures.size() > room.count;
    }
    if (!found) {
      PagePictures read = PicturesOfPage(address, page.text, rule, job.albumName, resolve,
                                         room.count + 1 + listed.size());
      pictures = std::move(read.addresses);
      dropListed(pictures);
      partlyParsed = read.cut;
    }
    const bool capped = pictures.size() > room.count;
    if (capped) {
      pictures.resize(room.count);
    }
    PageResult& taken = job.pages.back();
    for (std::u16string& picture : pictures) {
      if (automatic) {
        listed.insert(picture);
      }
      const std::u16string header = sendReferer ? u"Referer: " + address : std::u16string();
      // The address moves into the list: the page's copy is not used again.
      AddPicture(job, std::move(picture),
                 DecimalText(static_cast<int64_t>(list.picUrls.size() + 1)), header);
      ++taken.pictures;
      if (job.Stopped()) {
        return false;
      }
      if (job.feed != nullptr) {
        job.feed->PicturesListed();
      }
    }
    if (list.picUrls.size() >= config.maxPicturesPerJob) {
      job.capReached = true;
      observer.OnStatus(JobCapText(config.maxPicturesPerJob));
      return false;
    }
    if (capped) {
      observer.OnStatus(PageCapText(config.maxPicturesPerPage, address));
    }
    if (page.cut || partlyParsed) {
      observer.OnStatus(PageCutText(address));
    }
    return true;
  };
  // While the loop waits for a page, the download's news is passed on.
  const std::function<void()> whileWaiting = [&job] {
    if (job.feed != nullptr) {
      job.feed->WhileWaiting();
    }
  };
  FetchedPage page;
  while (!job.Stopped() && prefetcher.Next(page, whileWaiting)) {
    if (followNext > 0) {
      visited.insert(page.address);
    }
    if (!take(page)) {
      return {};
    }
  }
  // The pages the "next" links lead to, one after the other (each names the one after it), up
  // to followNext of them, never one a second time, never on another site (FindNextPage).
  HttpFetcher fetcher;
  for (uint32_t followed = 0; followed < followNext && !job.Stopped(); ++followed) {
    if (nextPage.empty() || !visited.insert(nextPage).second) {
      break;
    }
    page = FetchedPage{};
    page.address = std::move(nextPage);
    nextPage.clear();
    HttpRequest one = followRequest;
    one.url = page.address;
    page.fetched = Fetch(job.network, one, fetcher, &job.pageStop);
    page.outcome = fetcher.outcome;
    if (page.fetched) {
      bool cut = false;
      page.text = fetcher.DecodeText(decoding, kMaxPageTextUnits, &cut);
      page.cut = cut;
    }
    std::string().swap(fetcher.body);
    if (!take(page)) {
      return {};
    }
  }
  return {};
}

}  // namespace tarnwick
