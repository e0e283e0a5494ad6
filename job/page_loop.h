#pragma once

#include "extract/link_extractor.h"
#include "job/job_host.h"
#include "settings/app_config.h"

namespace tarnwick {

// The resolver ExtractPage is given for the configured resolution.
AddressResolver ResolverFor(AddressResolution resolution);

inline constexpr char16_t kMsgKeywordsRequired[] = u"网址前面的关键字和网址后面的关键字都必须填写";

// Reads the rule set and page range from host.window, fetches every page of the range one after
// the other with one request and one fetcher, and hands each picture address the rules find to
// AddPicture, in page order. Ends at once when runState is StopRequested after a picture was
// added. Reports empty keywords and a start page above the end page with a message and returns.
// Job thread only.
void CrawlPages(JobHost& host);

}  // namespace tarnwick
