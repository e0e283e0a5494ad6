#include "job/page_loop.h"

#include <string>
#include <utility>
#include <vector>

#include "extract/control_ids.h"
#include "extract/link_extractor.h"
#include "extract/page_range.h"
#include "extract/rule_set.h"
#include "job/download_job_runner.h"
#include "job/page_prefetcher.h"
#include "job/picture_list.h"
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

void CrawlPages(JobHost& host) {
  RuleSet rule;
  ReadRuleSet(host.window, rule);
  if (rule.kstart.empty() || rule.kend.empty()) {
    host.window.ShowOwnMessage(kMsgKeywordsRequired);
    return;
  }
  PageRangeExpansion pages = ExpandPageRange(rule.range);
  if (pages.StartAfterEnd()) {
    host.window.ShowOwnMessage(kMsgStartAfterEnd);
    return;
  }
  const AppConfig config = host.Config();
  const bool sendReferer = config.sendReferer;
  const AddressResolver resolve = ResolverFor(config.addressResolution);

  HttpRequest request(u"", u"", config.responseTimeoutSec * 1000);
  request.acceptCompressed = true;
  request.userAgent = UserAgentFor(config);
  DownloadJob& job = TheDownloadJob();
  const auto stopped = [&host] { return host.runState.load() == RunState::StopRequested; };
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
  PagePrefetcher prefetcher(host.network, std::move(pages), std::move(request), decoding,
                            host.pageStop, prepare);
  FetchedPage page;
  while (!stopped() && prefetcher.Next(page)) {
    const std::u16string& address = page.address;
    if (!page.fetched) {
      if (stopped() || page.outcome.failure == FetchFailure::Cancelled) {
        return;
      }
      PageFailure failure{address, page.outcome, FailureReason(page.outcome)};
      host.window.SetText(ctl::kStatus, PageFailureText(address, failure.reason));
      host.failedPages.push_back(std::move(failure));
      continue;
    }
    ++host.pagesRead;
    if (page.text.empty()) {
      continue;
    }
    // One address more than there is room for tells that the page has more.
    const PictureRoom room = RoomFor(config, job.picUrls.size());
    std::vector<std::u16string> pictures =
        host.albumName.empty() || !page.prepared
            ? ExtractPage(address, page.text, rule, host.albumName, resolve, room.count + 1)
            : std::move(page.pictures);
    const bool capped = pictures.size() > room.count;
    if (capped) {
      pictures.resize(room.count);
    }
    for (const std::u16string& picture : pictures) {
      const std::string number = std::to_string(job.picUrls.size() + 1);
      const std::u16string header = sendReferer ? u"Referer: " + address : std::u16string();
      AddPicture(host, picture, std::u16string(number.begin(), number.end()), header);
      if (stopped()) {
        return;
      }
    }
    if (job.picUrls.size() >= config.maxPicturesPerJob) {
      host.window.SetText(ctl::kStatus, JobCapText(config.maxPicturesPerJob));
      return;
    }
    if (capped) {
      host.window.SetText(ctl::kStatus, PageCapText(config.maxPicturesPerPage, address));
    }
    if (page.cut) {
      host.window.SetText(ctl::kStatus, PageCutText(address));
    }
  }
}

}  // namespace tarnwick
