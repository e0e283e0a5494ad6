#include "net/fetch_outcome.h"

#include <string.h>

#include "text/text_toolkit.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

std::u16string Duration(uint64_t ms) {
  if (ms % 1000 == 0) {
    return DecimalText(static_cast<int64_t>(ms / 1000)) + u" 秒";
  }
  return DecimalText(static_cast<int64_t>(ms)) + u" 毫秒";
}

// A size limit in KB, or in MB when it is a whole number of them.
std::u16string KiB(uint64_t bytes) {
  constexpr uint64_t kMiB = uint64_t{1} << 20;
  if (bytes >= kMiB && bytes % kMiB == 0) {
    return DecimalText(static_cast<int64_t>(bytes / kMiB)) + u" MB";
  }
  return DecimalText(static_cast<int64_t>(bytes / 1024)) + u" KB";
}

}  // namespace

std::u16string FailureReason(const FetchOutcome& outcome) {
  switch (outcome.failure) {
    case FetchFailure::kNone:
      return {};
    case FetchFailure::kBadAddress:
      return u"网址无效";
    case FetchFailure::kCancelled:
      return u"已停止";
    case FetchFailure::kNoResponse:
      return u"服务器 " + Duration(outcome.limit) + u"内没有响应";
    case FetchFailure::kStalled:
      return Duration(outcome.limit) + u"内没有收到数据";
    case FetchFailure::kHttpStatus:
      return u"服务器返回 HTTP " + DecimalText(outcome.httpStatus);
    case FetchFailure::kTooSmall:
      return u"小于最小大小 " + KiB(outcome.limit);
    case FetchFailure::kTooLarge:
      return u"超过最大大小 " + KiB(outcome.limit);
    case FetchFailure::kTransfer:
      return outcome.detail.empty() ? u"传输失败" : u"传输失败：" + outcome.detail;
    case FetchFailure::kDisk:
      return outcome.detail.empty() ? u"无法写入文件" : u"无法写入文件：" + outcome.detail;
    case FetchFailure::kFileExists:
      return u"文件已存在";
    case FetchFailure::kTooSlow:
      return Duration(outcome.limit) + u"内收到的数据不足 1 KB";
    case FetchFailure::kTooLong:
      return u"超过最长传输时间 " + Duration(outcome.limit);
    case FetchFailure::kNotPicture:
      return outcome.detail.empty() ? u"不是图片" : u"不是图片（" + outcome.detail + u"）";
  }
  return {};
}

bool FetchOutcome::Transient() const {
  switch (failure) {
    case FetchFailure::kNoResponse:
    case FetchFailure::kStalled:
    case FetchFailure::kTooSlow:
      return true;
    case FetchFailure::kHttpStatus:
      return httpStatus == 408 || httpStatus == 429 || httpStatus == 500 || httpStatus == 502 ||
             httpStatus == 503 || httpStatus == 504;
    case FetchFailure::kTransfer:
      // libcurl's codes: could not connect (7), a body cut short (18), a time-out (28), nothing
      // received (52), a failed send (55) or receive (56, a reset connection).
      return transferCode == 7 || transferCode == 18 || transferCode == 28 || transferCode == 52 ||
             transferCode == 55 || transferCode == 56;
    default:
      return false;
  }
}

std::u16string SystemErrorText(int error) {
  char buffer[256] = {};
  // The GNU strerror_r answers a pointer that may or may not be the buffer.
  const char* text = strerror_r(error, buffer, sizeof(buffer));
  return FromUtf8(text != nullptr ? text : "");
}

}  // namespace tarnwick
