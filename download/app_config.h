#pragma once

#include <string>

namespace tarnwick {

// Settings kept outside "soft.dat", in the human-editable "tarnwick.ini" beside it.
struct AppConfig {
  std::string ansiCodePage = "GBK";     // encoding of unlabelled, non-UTF-8 pages
  std::string databasePassword = "hmx"; // key of the rule database
  std::string databasePath;             // empty: "config.nrk" in the current folder, then the
                                        // program's data folder
  std::string feedbackUrl;              // the maker's pages, opened from the help menu
  std::string enquiryUrl;
  std::string usageUrl;
  std::string homeUrl;                  // where the login browser starts
  std::string customFeaturesText;       // shown by "<特殊功能定制>"
  bool aria2Only = false;               // "只生成 aria2 下载列表"
  bool sendReferer = false;             // "发送来源网址 (Referer)"
};

}  // namespace tarnwick
