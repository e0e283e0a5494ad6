#pragma once

#include "extract/link_extractor.h"
#include "job/job_host.h"
#include "settings/app_config.h"

namespace tarnwick {

// The resolver ExtractPage is given for the configured resolution.
AddressResolver ResolverFor(AddressResolution resolution);

inline constexpr char16_t kMsgKeywordsRequired[] = u"网址前面的关键字和网址后面的关键字都必须填写";

// The status text of a page that could not be fetched.
std::u16string PageFailureText(std::u16string_view address, std::u16string_view reason);

// Reads the rule set and page range from host.window, fetches every page of the range one after
// the other with one request and one fetcher, and hands each picture address the rules find to
// AddPicture, in page order. A stop (runState StopRequested, host.pageStop cancelled) ends it at
// once in every phase: before a page, during its fetch and the pause after a failed one, and
// after each added picture. A page that cannot be fetched is shown on the status line with its
// address and reason and recorded in host.failedPages; host.pagesRead counts the others.
// Reports empty keywords and a start page above the end page with a message and returns.
// Job thread only.
void CrawlPages(JobHost& host);

}  // namespace tarnwick
