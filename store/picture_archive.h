#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;

namespace tarnwick {

// The archive's file in the working folder unless the configuration names another.
inline constexpr char16_t kArchiveFileName[] = u"downloaded.sqlite";

// One picture saved: where it came from and went, and what it holds.
struct ArchivedPicture {
  std::u16string address;  // the picture's address
  std::u16string path;     // the file it was saved to, absolute
  uint64_t size = 0;       // its size in bytes
  std::string sha256;      // its SHA-256, 64 lower-case hex digits
  int64_t savedAt = 0;     // when, in seconds since the epoch
  std::u16string page;     // the page it was found on (empty when not known)
};

// The record of the pictures saved, in a plain SQLite file (no key): one row per saved picture,
// so that a later run can skip what is done and keep one copy of a picture saved twice. Each
// write is one transaction; other processes may use the file at once, and every statement waits
// up to 10 s for their locks. Every failure is answered as a result with its text in
// LastError(); nothing throws. One thread at a time.
class PictureArchive {
 public:
  PictureArchive() = default;
  ~PictureArchive();
  PictureArchive(const PictureArchive&) = delete;
  PictureArchive& operator=(const PictureArchive&) = delete;

  // Opens file, making it (and its table) when it is missing. False with LastError().
  bool Open(const std::u16string& file);
  bool IsOpen() const { return db_ != nullptr; }

  // The rows of address, newest first.
  std::vector<ArchivedPicture> Find(const std::u16string& address);
  // The rows with this SHA-256 whose file lies in folder (a path ending in "/", the file directly
  // in it), newest first.
  std::vector<ArchivedPicture> FindSame(const std::string& sha256, const std::u16string& folder);
  // Adds the pictures in one transaction (a row of the same address and path is replaced).
  bool Record(const std::vector<ArchivedPicture>& pictures);

  const std::u16string& LastError() const { return error_; }

 private:
  bool Fail();
  std::vector<ArchivedPicture> Query(const char* sql, const std::string& first,
                                     const std::string& second);

  sqlite3* db_ = nullptr;
  std::u16string error_;
};

}  // namespace tarnwick
