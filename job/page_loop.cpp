#include "job/page_loop.h"

#include <string>
#include <utility>
#include <vector>

#include "extract/control_ids.h"
#include "extract/link_extractor.h"
#include "extract/page_range.h"
#include "extract/rule_set.h"
#include "job/download_job_runner.h"
#include "job/picture_list.h"
#include "net/http_fetcher.h"
#include "net/url_resolution.h"
#include "text/text_toolkit.h"

namespace tarnwick {

AddressResolver ResolverFor(AddressResolution resolution) {
  return resolution == AddressResolution::FolderJoin ? &ResolveAddress : &ResolveUrlReference;
}

std::u16string PageFailureText(std::u16string_view address, std::u16string_view reason) {
  return u"无法读取网页：" + std::u16string(address) + u"（" + std::u16string(reason) + u"）";
}

void CrawlPages(JobHost& host) {
  RuleSet rule;
  ReadRuleSet(host.window, rule, false);
  if (rule.kstart.empty() || rule.kend.empty()) {
    host.window.ShowMessage(kMsgKeywordsRequired);
    return;
  }
  PageRangeExpansion pages = ExpandPageRange(rule.range);
  if (pages.StartAfterEnd()) {
    host.window.ShowMessage(kMsgStartAfterEnd);
    return;
  }
  const AppConfig config = host.Config();
  const bool sendReferer = config.sendReferer;
  const AddressResolver resolve = ResolverFor(config.addressResolution);

  HttpRequest request(u"", u"", 20000);
  request.extraHeaders = u"Accept-Encoding: gzip, deflate";
  request.userAgent = UserAgentFor(config);
  HttpFetcher fetcher;
  DownloadJob& job = TheDownloadJob();
  const auto stopped = [&host] { return host.runState.load() == RunState::StopRequested; };
  std::u16string address;
  while (!stopped() && pages.Next(address)) {
    request.url = address;
    if (!Fetch(request, fetcher, kFetchPage, &host.pageStop)) {
      if (stopped() || fetcher.outcome.failure == FetchFailure::Cancelled) {
        return;
      }
      PageFailure failure{address, fetcher.outcome, FailureReason(fetcher.outcome)};
      host.window.SetText(ctl::kStatus, PageFailureText(address, failure.reason));
      host.failedPages.push_back(std::move(failure));
      continue;
    }
    ++host.pagesRead;
    std::u16string text = fetcher.DecodeText(kDecodePage);
    if (text.empty()) {
      continue;
    }
    const std::vector<std::u16string> pictures =
        ExtractPage(address, text, rule, host.albumName, resolve);
    for (const std::u16string& picture : pictures) {
      const std::string number = std::to_string(job.picUrls.size() + 1);
      const std::u16string header = sendReferer ? u"Referer: " + address : std::u16string();
      AddPicture(host, picture, std::u16string(number.begin(), number.end()), header);
      if (stopped()) {
        return;
      }
    }
  }
}

}  // namespace tarnwick
