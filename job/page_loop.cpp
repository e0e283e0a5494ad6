#include "job/page_loop.h"

#include <string>
#include <vector>

#include "extract/link_extractor.h"
#include "extract/page_range.h"
#include "extract/rule_set.h"
#include "job/picture_list.h"
#include "net/http_fetcher.h"
#include "net/url_resolution.h"
#include "text/text_toolkit.h"

namespace tarnwick {

AddressResolver ResolverFor(AddressResolution resolution) {
  return resolution == AddressResolution::FolderJoin ? &ResolveAddress : &ResolveUrlReference;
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
  const bool sendReferer = host.Config().sendReferer;
  const AddressResolver resolve = ResolverFor(host.Config().addressResolution);

  HttpRequest request(u"", u"", 20000);
  request.extraHeaders = u"Accept-Encoding: gzip, deflate";
  HttpFetcher fetcher;
  DownloadJob& job = TheDownloadJob();
  std::u16string address;
  while (pages.Next(address)) {
    request.url = address;
    if (!Fetch(request, fetcher, kFetchPage)) {
      continue;
    }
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
      if (host.runState.load() == RunState::StopRequested) {
        return;
      }
    }
  }
}

}  // namespace tarnwick
