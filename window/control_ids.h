#pragma once

// Control IDs of the main window, shared by the presenter layer (which reads and writes the
// controls through WindowOps) and the Qt window (which maps them to widgets). No folder below
// window/ knows them.
namespace tarnwick::ctl {

inline constexpr int kPageUrl = 1000;        // "网址："
inline constexpr int kRangeFrom = 1001;      // "从"
inline constexpr int kRangeTo = 1002;        // "到"
inline constexpr int kWildcardWidth = 1003;  // "通配符长度："
inline constexpr int kSavePath = 1004;
inline constexpr int kStart = 1005;  // keyword before the address
inline constexpr int kEnd = 1006;    // keyword after the address
inline constexpr int kInclude = 1007;
inline constexpr int kExclude = 1008;
inline constexpr int kRangePreview = 1009;
inline constexpr int kFilterPreview = 1010;
inline constexpr int kDownloadButton = 1011;
inline constexpr int kBrowseSavePath = 1012;  // "设置"
inline constexpr int kOpenSavePath = 1013;    // "打开"
inline constexpr int kStatus = 1014;
inline constexpr int kHtmlStart = 1015;
inline constexpr int kOld = 1016;
inline constexpr int kNew = 1017;
inline constexpr int kTypeList = 1018;
inline constexpr int kAddRule = 1019;  // link "增加设置"
inline constexpr int kHtmlEnd = 1020;
inline constexpr int kDeleteRule = 1021;  // link "删除设置"
inline constexpr int kModifyRule = 1023;  // link "修改设置"
inline constexpr int kResetRule = 1024;   // link "重置"
inline constexpr int kRangeHelp = 1025;   // link "说明"
inline constexpr int kFollowNext = 1026;  // pages to follow by "next" links: "下一页："

}  // namespace tarnwick::ctl
