/*
 * Wraps one SQLite handle for SQL given as text. Open has to come first and drops any earlier
 * connection; Execute runs statements without their rows, Query collects the first column of one,
 * and a failure fills error and answers false.
 */
#include "store/raw_connection.h"

#include <sqlcipher/sqlite3.h>

namespace tarnwick {

RawConnection::~RawConnection() {
  sqlite3_close_v2(db_);
}

bool RawConnection::Open(const std::filesystem::path& file, std::string_view password,
                         std::string& error) {
  sqlite3_close_v2(db_);
  db_ = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
  if (rc == SQLITE_OK && !password.empty()) {
    rc = sqlite3_key(db_, password.data(), static_cast<int>(password.size()));
  }
  if (rc == SQLITE_OK) {
    rc = sqlite3_busy_timeout(db_, 10000);
  }
  if (rc != SQLITE_OK) {
    // The message belongs to the handle, so it is copied before the close.
    error = db_ == nullptr ? "out of memory" : sqlite3_errmsg(db_);
    sqlite3_close_v2(db_);
    db_ = nullptr;
    return false;
  }
  return true;
}

bool RawConnection::Execute(const std::string& sql, std::string& error) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    error = message == nullptr ? sqlite3_errstr(rc) : message;
  }
  sqlite3_free(message);
  return rc == SQLITE_OK;
}

bool RawConnection::Query(const std::string& sql, std::vector<std::optional<std::string>>& values,
                          std::string& error) {
  values.clear();
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr);
  while (rc == SQLITE_OK && (rc = sqlite3_step(statement)) == SQLITE_ROW) {
    // The loop goes on only while rc is SQLITE_OK, so a row's SQLITE_ROW is turned back into it.
    // At the end rc is SQLITE_DONE after the last row, or the code of what failed.
    rc = SQLITE_OK;
    if (sqlite3_column_type(statement, 0) == SQLITE_NULL) {
      values.emplace_back();
    } else {
      // An empty blob comes back as a null pointer with length 0, which becomes an empty string,
      // unlike the nullopt of SQL NULL.
      const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, 0));
      values.emplace_back(std::string(bytes == nullptr ? "" : bytes,
                                      static_cast<size_t>(sqlite3_column_bytes(statement, 0))));
    }
  }
  sqlite3_finalize(statement);
  if (rc != SQLITE_DONE) {
    error = db_ == nullptr ? "not open" : sqlite3_errmsg(db_);
    return false;
  }
  return true;
}

}  // namespace tarnwick
