/*
 * Renders job results as JSON Lines on a stdio stream and computes the file digests that go into
 * them. CountsOf tallies one JobResult; the caller passes those counts with the same result to
 * WriteJobJson, and can sum them with RunCounts::Add for WriteSummaryJson. Both writers share
 * PutCounts for the common figures and end in Write, which prints and flushes one object. No state
 * is kept between calls, so lines appear in the order of the calls.
 */
#include "cli/json_report.h"

#include <openssl/evp.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <vector>

#include "text/unicode.h"

namespace tarnwick {
namespace {

using nlohmann::json;

const char* OutcomeName(PictureState state) {
  switch (state) {
    case PictureState::kSaved:
      return "saved";
    case PictureState::kSkipped:
      return "skipped";
    case PictureState::kFailed:
      return "failed";
    case PictureState::kStopped:
      return "stopped";
    default:
      return "listed";
  }
}

const char* EndName(JobEnd end) {
  switch (end) {
    case JobEnd::kFinished:
      return "finished";
    case JobEnd::kCapReached:
      return "cap-reached";
    case JobEnd::kStopped:
      return "stopped";
    case JobEnd::kNoPageRead:
      return "no-page-read";
    case JobEnd::kNoAddressMatched:
      return "no-address-matched";
    case JobEnd::kError:
      return "error";
  }
  return "error";
}

// Text of the job's as JSON text: UTF-8 (an unpaired surrogate becomes U+FFFD).
json Text(std::u16string_view text) {
  return ToUtf8(text);
}

void Write(std::FILE* out, const json& object) {
  // Invalid UTF-8 cannot come from ToUtf8; replace keeps the dump from throwing all the same.
  const std::string line = object.dump(-1, ' ', false, json::error_handler_t::replace);
  // An indent of -1 keeps the dump on one line, and line breaks inside strings are escaped, so one
  // object is one line of output.
  std::fprintf(out, "%s\n", line.c_str());
  std::fflush(out);
}

// Leaves out counts.jobs, which only the summary line carries.
void PutCounts(json& object, const RunCounts& counts) {
  object["pictures"] = counts.pictures;
  object["saved"] = counts.saved;
  object["skipped"] = counts.skipped;
  object["failed"] = counts.failed;
  object["listed"] = counts.listed;
  object["bytes"] = counts.bytes;
  object["pages_read"] = counts.pagesRead;
  object["pages_failed"] = counts.pagesFailed;
}

}  // namespace

void RunCounts::Add(const RunCounts& other) {
  jobs += other.jobs;
  pictures += other.pictures;
  saved += other.saved;
  skipped += other.skipped;
  failed += other.failed;
  listed += other.listed;
  bytes += other.bytes;
  pagesRead += other.pagesRead;
  pagesFailed += other.pagesFailed;
}

RunCounts CountsOf(const JobResult& result) {
  RunCounts counts;
  counts.jobs = 1;
  counts.pictures = result.pictures.size();
  for (const JobPicture& picture : result.pictures) {
    switch (picture.state) {
      case PictureState::kSaved:
        ++counts.saved;
        counts.bytes += picture.bytes;
        break;
      case PictureState::kSkipped:
        ++counts.skipped;
        break;
      case PictureState::kFailed:
        ++counts.failed;
        break;
      // A stopped picture is counted here as listed, although its own line says "stopped"; so
      // saved, skipped, failed and listed add up to pictures.
      default:
        ++counts.listed;
        break;
    }
  }
  counts.pagesRead = result.PagesRead();
  // The subtraction is unsigned and relies on PagesRead() being at most pages.size().
  counts.pagesFailed = result.pages.size() - counts.pagesRead;
  return counts;
}

std::string FileSha256(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return {};
  }
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (context == nullptr || EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(context);
    return {};
  }
  std::vector<char> buffer(1 << 16);
  bool good = true;
  // The last, short read sets eofbit and failbit, yet gcount() still tells how many bytes arrived,
  // so they are hashed before the loop ends. 100,000 bytes come as 65,536 and then 34,464. An
  // empty file hashes no bytes and still gets a digest.
  while (good && file) {
    file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const std::streamsize n = file.gcount();
    if (n > 0) {
      good = EVP_DigestUpdate(context, buffer.data(), static_cast<size_t>(n)) == 1;
    }
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // A read error ends the loop too, but without eof; the digest of a half-read file is thus
  // dropped and the result is empty.
  good = good && file.eof() && EVP_DigestFinal_ex(context, digest, &length) == 1;
  EVP_MD_CTX_free(context);
  if (!good) {
    return {};
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xF];
  }
  return hex;
}

void WriteJobJson(std::FILE* out, std::string_view address, const JobResult& result,
                  const RunCounts& counts, int exitStatus) {
  // The page of each picture: the pages add their pictures to the list in page order.
  std::vector<const PageResult*> pageOf;
  for (const PageResult& page : result.pages) {
    // page.pictures is a number, so the page's pointer is repeated that often: pages with 2, 0 and
    // 1 pictures give {p1, p1, p3}. The pointers refer into result.pages.
    pageOf.insert(pageOf.end(), page.pictures, &page);
  }
  for (size_t i = 0; i < result.pictures.size(); ++i) {
    const JobPicture& picture = result.pictures[i];
    // Starts as null and becomes an object at the first assignment. nlohmann::json sorts its keys,
    // so the order of these assignments doesn't show in the output.
    json line;
    line["type"] = "picture";
    line["address"] = Text(picture.address);
    line["page"] = i < pageOf.size() ? Text(pageOf[i]->address) : json();
    line["file"] = Text(result.PathOf(picture));
    line["outcome"] = OutcomeName(picture.state);
    line["reason"] = picture.reason.empty() ? json() : Text(picture.reason);
    line["http_status"] =
        picture.outcome.httpStatus == 0 ? json() : json(picture.outcome.httpStatus);
    line["bytes"] = picture.bytes;
    // Reads the whole saved file again from disk, so the cost grows with its size. If that fails,
    // sha256 is null and the line is still written.
    const std::string sha = picture.state == PictureState::kSaved
                                ? FileSha256(ToUtf8(result.PathOf(picture)))
                                : std::string();
    line["sha256"] = sha.empty() ? json() : json(sha);
    if (!picture.gid.empty()) {  // handed to an aria2 daemon
      line["daemon"] = Text(picture.daemon);
      line["gid"] = Text(picture.gid);
    }
    Write(out, line);
  }
  json job;
  job["type"] = "job";
  // The one text here that doesn't pass through ToUtf8: bytes that are not valid UTF-8 are left
  // for Write to replace.
  job["address"] = std::string(address);
  job["album"] = Text(result.albumName);
  job["folder"] = Text(result.albumFolder);
  job["end"] = EndName(result.end);
  job["message"] = result.message.empty() ? json() : Text(result.message);
  PutCounts(job, counts);
  job["seconds"] = result.endTime - result.startTime;
  job["exit_status"] = exitStatus;
  Write(out, job);
}

void WriteSummaryJson(std::FILE* out, const RunCounts& counts, int exitStatus) {
  json summary;
  summary["type"] = "summary";
  summary["jobs"] = counts.jobs;
  PutCounts(summary, counts);
  summary["exit_status"] = exitStatus;
  Write(out, summary);
}

}  // namespace tarnwick
