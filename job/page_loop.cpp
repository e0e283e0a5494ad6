#include "job/page_loop.h"

#include <string>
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
  return resolution == AddressResolution::FolderJoin ? &ResolveAddress : &ResolveUrlReference;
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
  // The pictures of each page are cut out on the fetching threads too, as for any page but the
  // one that gives the album name (ExtractPage takes the name from the text it is given, which it
  // may shorten): that one is cut out here. A page adds at most its cap plus the one more.
  const size_t pageLimit = static_cast<size_t>(config.maxPicturesPerPage) + 1;
  const auto prepare = [&rule, resolve, pageLimit](FetchedPage& page) {
    if (page.text.empty()) {
      return;
    }
    page.pictures = ExtractAddresses(page.address, page.text, rule, resolve, pageLimit);
  };
  // A page that names no character set of its own is UTF-8 when it all is, else ANSI.
  const TextDecoding decoding{.inflate = true,
                              .charset = Charset::kDetect,
                              .ansi = AnsiCodePage::FromSetting(config.ansiCodePage)};
  PagePrefetcher prefetcher(job.network, std::move(pages), std::move(request), decoding,
                            job.pageStop, prepare);
  FetchedPage page;
  while (!job.Stopped() && prefetcher.Next(page)) {
    const std::u16string& address = page.address;
    if (!page.fetched) {
      if (job.Stopped() || page.outcome.failure == FetchFailure::Cancelled) {
        return {};
      }
      PageResult failure{address, false, page.outcome, FailureReason(page.outcome), 0};
      observer.OnStatus(PageFailureText(address, failure.reason));
      job.pages.push_back(std::move(failure));
      observer.OnPageTaken(++pagesTaken, pageCount, address);
      continue;
    }
    job.pages.push_back(PageResult{address, true, page.outcome, {}, 0});
    observer.OnPageTaken(++pagesTaken, pageCount, address);
    if (page.text.empty()) {
      continue;
    }
    // One address more than there is room for tells that the page has more.
    const PictureRoom room = RoomFor(config, list.picUrls.size());
    std::vector<std::u16string> pictures =
        job.albumName.empty() || !page.prepared
            ? ExtractPage(address, page.text, rule, job.albumName, resolve, room.count + 1)
            : std::move(page.pictures);
    const bool capped = pictures.size() > room.count;
    if (capped) {
      pictures.resize(room.count);
    }
    PageResult& taken = job.pages.back();
    for (const std::u16string& picture : pictures) {
      const std::u16string header = sendReferer ? u"Referer: " + address : std::u16string();
      AddPicture(job, picture, DecimalText(static_cast<int64_t>(list.picUrls.size() + 1)), header);
      ++taken.pictures;
      if (job.Stopped()) {
        return {};
      }
    }
    if (list.picUrls.size() >= config.maxPicturesPerJob) {
      job.capReached = true;
      observer.OnStatus(JobCapText(config.maxPicturesPerJob));
      return {};
    }
    if (capped) {
      observer.OnStatus(PageCapText(config.maxPicturesPerPage, address));
    }
    if (page.cut) {
      observer.OnStatus(PageCutText(address));
    }
  }
  return {};
}

}  // namespace tarnwick
