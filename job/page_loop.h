#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "extract/link_extractor.h"
#include "extract/picture_finder.h"
#include "job/running_job.h"
#include "settings/app_config.h"

namespace tarnwick {

// The resolver ExtractPage is given for the configured resolution.
AddressResolver ResolverFor(AddressResolution resolution);

inline constexpr char16_t kMsgKeywordsRequired[] = u"网址前面的关键字和网址后面的关键字都必须填写";

// The status text of a page that could not be fetched.
std::u16string PageFailureText(std::u16string_view address, std::u16string_view reason);

// The status text of a page too large to be read whole: its text was cut at the bound of a page
// (its body and its text within kMaxPageBytes together), and only what came before was looked at.
std::u16string PageCutText(std::u16string_view address);

// The status texts of the picture caps (AppConfig::maxPicturesPerPage and maxPicturesPerJob):
// a page that had more pictures than its cap, and a job whose list is full.
std::u16string PageCapText(uint32_t cap, std::u16string_view address);
std::u16string JobCapText(uint32_t cap);

// The bound of the HTML parser's tree for a page whose text has textUnits units: what is left of
// kParseBudgetBytes beside the text, at least kMinTreeBytes and at most HtmlLimits' own. So the
// page with the largest text a run holds (kMaxPageTextUnits) and its tree stay within 400 MB,
// and an ordinary page gets the whole bound.
inline constexpr size_t kParseBudgetBytes = size_t{256} << 20;
inline constexpr size_t kMinTreeBytes = size_t{32} << 20;
HtmlLimits ParseLimitsFor(size_t textUnits);

// The picture addresses of one page under rule, as the page loop takes them: FindPagePictures
// for the automatic rule set (IsAutomaticRuleSet: the page read as a browser builds it, within
// ParseLimitsFor its text; text is left as it is, and cut tells that the page was too large to
// be parsed whole), else
// ExtractPage with the keywords (which may shorten text). albumName as ExtractPage takes it.
PagePictures PicturesOfPage(std::u16string_view pageAddress, std::u16string& text,
                            const RuleSet& rule, std::u16string& albumName, AddressResolver resolve,
                            size_t maxAddresses = static_cast<size_t>(-1));

// Takes the rule set and page range of the job's request, fetches the pages of the range ahead
// of itself (PagePrefetcher: the first page alone, then up to kPagesAhead at once) and, taking
// them strictly in page order, hands each picture address the rules find to AddPicture, and then
// (unless a stop came) to the job's feed, when it has one, so that the picture downloads while
// the later pages are read; while it waits for a page, the feed passes the download's news on. A
// stop (the request's stop, which cancels job.pageStop) ends it at once in every phase: before a
// page, during its fetch and the pause after a failed one, and after each added picture; the
// pages fetched ahead are dropped, and no page is started after it. A loop that ends before the
// range does cancels job.pageStop to end the fetches still in flight. Every page taken goes to
// job.pages with its outcome and the count of pictures it added; one that cannot be fetched is
// shown on the status line with its address and reason. A page adds at most
// AppConfig::maxPicturesPerPage pictures and the job holds at most maxPicturesPerJob: a page past
// its cap adds its first pictures and the loop goes on; a full list ends the loop
// (job.capReached). Either is said on the status line, and so is a page whose text was cut at a
// page's bound (PageCutText). Page requests wait AppConfig::responseTimeoutSec for an answer and
// for more of the body. Empty keywords and a start page above the end page are reported with a
// message, which the loop then returns; otherwise it returns empty text. With the request's
// followNext, the pages that the "next" links lead to from the last page of the range read are
// taken after the range, one at a time, as its pages are. Job thread only.
std::u16string CrawlPages(RunningJob& job);

}  // namespace tarnwick
