#pragma once

#include <cstdint>
#include <string>

namespace tarnwick {

// Why a fetch did not succeed. None for a fetch that did.
enum class FetchFailure : uint8_t {
  kNone,
  kBadAddress,  // not an absolute http or https address
  kCancelled,   // the stop request ended it
  kNoResponse,  // no response headers within the connect limit (limit: milliseconds)
  kStalled,     // the body delivered nothing for the read limit (limit: milliseconds)
  kHttpStatus,  // the final response had a status of 400 or more (httpStatus)
  kTooSmall,    // the body is below the minimum (limit: bytes)
  kTooLarge,    // the body is above the maximum (limit: bytes)
  kTransfer,  // the transfer failed: no connection, a cut body, redirects (detail: libcurl's text)
  kDisk,      // the body could not be saved (detail: the system's text for sysError)
  kFileExists,  // the file to save to, and every alternative name offered, already existed
  kTooSlow,     // the body kept coming, but less than 1 KiB within the read limit (limit: ms)
  kTooLong,     // the attempt took longer than its whole-transfer limit (limit: milliseconds)
  kNotPicture,  // the request's body check refused the body (detail: its Content-Type)
};

// What became of one fetch: a plain value, copied into the records that list failed pictures
// and pages.
struct FetchOutcome {
  FetchFailure failure = FetchFailure::kNone;
  int httpStatus = 0;     // status of the final response; 0 when none arrived
  uint64_t limit = 0;     // the limit that was exceeded (see FetchFailure)
  int sysError = 0;       // errno of a failed disk step
  std::u16string detail;  // libcurl's error text (Transfer) or the system's (Disk)
  int transferCode = 0;   // for Transfer: libcurl's code of the failure (CURLcode); 0 if none

  // A failure that may pass when the fetch is tried again later: the connection refused, reset
  // or cut, nothing received, a time limit for the response or the body, and the statuses 408,
  // 429, 500, 502, 503 and 504.
  bool Transient() const;

  bool Succeeded() const { return failure == FetchFailure::kNone; }
};

// The reason for the user, in Chinese, with its details ("服务器返回 HTTP 404", "传输失败：
// Could not resolve host: x", ...); empty for a fetch that succeeded.
std::u16string FailureReason(const FetchOutcome& outcome);

// The system's text for an errno value (as strerror gives it).
std::u16string SystemErrorText(int error);

}  // namespace tarnwick
