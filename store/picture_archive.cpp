/*
 * Keeps the rows of saved pictures in SQLite, converting between the UTF-16 text of the callers
 * and the UTF-8 text in the table. Open creates the table and index and must succeed before the
 * other calls can reach any rows. Find and FindSame hand their SQL to Query, which turns rows into
 * ArchivedPicture values, while Record writes its whole list or nothing. They share db_, null
 * while closed, and error_, which Fail fills from the connection's latest error.
 */
#include "store/picture_archive.h"

#include <sqlcipher/sqlite3.h>

#include "text/unicode.h"

namespace tarnwick {
namespace {

constexpr int kBusyWaitMs = 10000;

// The key is the pair of address and path, so one address may have several rows, one for each
// place it was saved to. The index on sha256 serves FindSame. Both statements say IF NOT EXISTS,
// so a file that already has them is left as it is.
constexpr char kSchema[] =
    "CREATE TABLE IF NOT EXISTS pictures ("
    " address TEXT NOT NULL,"
    " path TEXT NOT NULL,"
    " size INTEGER NOT NULL,"
    " sha256 TEXT NOT NULL,"
    " saved_at INTEGER NOT NULL,"
    " page TEXT NOT NULL DEFAULT '',"
    " PRIMARY KEY (address, path));"
    "CREATE INDEX IF NOT EXISTS pictures_sha256 ON pictures (sha256);";

std::string ColumnText(sqlite3_stmt* statement, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  return text == nullptr ? std::string() : std::string(text);
}

}  // namespace

PictureArchive::~PictureArchive() {
  sqlite3_close_v2(db_);
}

// Reads the message of the latest call on db_, so it has to run before the handle is closed. It
// returns false for callers to pass on.
bool PictureArchive::Fail() {
  error_ = FromUtf8(db_ == nullptr ? "out of memory" : sqlite3_errmsg(db_));
  return false;
}

bool PictureArchive::Open(const std::u16string& file) {
  sqlite3_close_v2(db_);
  db_ = nullptr;
  error_.clear();
  const std::string path = ToUtf8(file);
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // Kept before rc is checked: a failed open may still hand out a handle, which Fail needs for the
  // message and which has to be closed.
  db_ = db;
  if (rc == SQLITE_OK) {
    rc = sqlite3_busy_timeout(db_, kBusyWaitMs);
  }
  if (rc == SQLITE_OK) {
    rc = sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr);
  }
  if (rc != SQLITE_OK) {
    Fail();
    sqlite3_close_v2(db_);
    db_ = nullptr;
    return false;
  }
  return true;
}

// Each sql must select the six columns in the order read below, since they are fetched by number.
// second is bound only when the statement has a second parameter.
std::vector<ArchivedPicture> PictureArchive::Query(const char* sql, const std::string& first,
                                                   const std::string& second) {
  std::vector<ArchivedPicture> rows;
  if (db_ == nullptr) {
    return rows;
  }
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_bind_text(statement, 1, first.data(), static_cast<int>(first.size()), SQLITE_TRANSIENT);
    if (sqlite3_bind_parameter_count(statement) >= 2) {
      sqlite3_bind_text(statement, 2, second.data(), static_cast<int>(second.size()),
                        SQLITE_TRANSIENT);
    }
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
      ArchivedPicture row;
      row.address = FromUtf8(ColumnText(statement, 0));
      row.path = FromUtf8(ColumnText(statement, 1));
      row.size = static_cast<uint64_t>(sqlite3_column_int64(statement, 2));
      row.sha256 = ColumnText(statement, 3);
      row.savedAt = sqlite3_column_int64(statement, 4);
      row.page = FromUtf8(ColumnText(statement, 5));
      rows.push_back(std::move(row));
    }
  }
  // rc holds the prepare error or the last step's result, so SQLITE_DONE means that all rows were
  // read. Rows read before an error are still returned.
  if (rc != SQLITE_DONE) {
    Fail();
  }
  sqlite3_finalize(statement);
  return rows;
}

std::vector<ArchivedPicture> PictureArchive::Find(const std::u16string& address) {
  return Query(
      "SELECT address, path, size, sha256, saved_at, page FROM pictures WHERE address = ?1 "
      "ORDER BY saved_at DESC",
      ToUtf8(address), {});
}

std::vector<ArchivedPicture> PictureArchive::FindSame(const std::string& sha256,
                                                      const std::u16string& folder) {
  std::vector<ArchivedPicture> rows = Query(
      "SELECT address, path, size, sha256, saved_at, page FROM pictures WHERE sha256 = ?1 "
      "AND substr(path, 1, length(?2)) = ?2 ORDER BY saved_at DESC",
      sha256, ToUtf8(folder));
  // The query matches by prefix, which lets subfolders through. With folder "/p/" the search
  // starts at index 3: "/p/a/b.jpg" has a slash at 4 and is dropped, "/p/b.jpg" has none and
  // stays.
  std::erase_if(rows, [&folder](const ArchivedPicture& row) {
    return row.path.find(u'/', folder.size()) != std::u16string::npos;
  });
  return rows;
}

bool PictureArchive::Record(const std::vector<ArchivedPicture>& pictures) {
  if (db_ == nullptr) {
    error_ = u"not open";
    return false;
  }
  // IMMEDIATE takes the write lock at once (waiting for it), so that two processes cannot both
  // read and then both fail to upgrade.
  if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
    return Fail();
  }
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(db_,
                              "INSERT OR REPLACE INTO pictures (address, path, size, sha256, "
                              "saved_at, page) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                              -1, &statement, nullptr);
  for (const ArchivedPicture& picture : pictures) {
    if (rc != SQLITE_OK) {
      break;
    }
    const std::string address = ToUtf8(picture.address);
    const std::string path = ToUtf8(picture.path);
    const std::string page = ToUtf8(picture.page);
    sqlite3_bind_text(statement, 1, address.data(), static_cast<int>(address.size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 2, path.data(), static_cast<int>(path.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(statement, 3, static_cast<sqlite3_int64>(picture.size));
    sqlite3_bind_text(statement, 4, picture.sha256.data(), static_cast<int>(picture.sha256.size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_int64(statement, 5, picture.savedAt);
    sqlite3_bind_text(statement, 6, page.data(), static_cast<int>(page.size()), SQLITE_TRANSIENT);
    rc = sqlite3_step(statement) == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
    // The statement is reused for the next picture, and binding to one that has been stepped fails
    // until it is reset.
    sqlite3_reset(statement);
  }
  sqlite3_finalize(statement);
  if (rc != SQLITE_OK) {
    Fail();
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
  }
  if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    Fail();
    // A COMMIT that fails, on a lock for instance, can leave the transaction open, and the next
    // BEGIN would then be refused.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
  }
  return true;
}

}  // namespace tarnwick
