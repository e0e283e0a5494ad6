/*
 * Builds a database under a temporary name and puts it in place by a rename, so that the final
 * path never shows a half-written one. WriteDatabase does the engine's part, open, key, run and
 * close; BuildDatabase handles the files around it.
 */
#include "store/database_builder.h"

#include <sqlcipher/sqlite3.h>

#include <system_error>

namespace tarnwick {

namespace {

std::string EngineError(sqlite3* db, std::string_view step) {
  std::string text(step);
  text += ": ";
  text += db == nullptr ? "out of memory" : sqlite3_errmsg(db);
  return text;
}

bool WriteDatabase(const std::filesystem::path& file, std::string_view password,
                   const std::string& sql, std::string& error) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc == SQLITE_OK && !password.empty()) {
    // The key has to be set before the statements run, since they are the first to read or write
    // pages of the file.
    rc = sqlite3_key(db, password.data(), static_cast<int>(password.size()));
    if (rc != SQLITE_OK) {
      error = EngineError(db, "key");
    }
  } else {
    error = EngineError(db, "open");
  }
  if (rc == SQLITE_OK) {
    char* message = nullptr;
    rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
      error = std::string("sql: ") + (message == nullptr ? sqlite3_errstr(rc) : message);
    }
    sqlite3_free(message);
  }
  if (sqlite3_close(db) != SQLITE_OK && rc == SQLITE_OK) {
    error = "close failed";
    rc = SQLITE_ERROR;
  }
  return rc == SQLITE_OK;
}

}  // namespace

bool BuildDatabase(const std::filesystem::path& file, std::string_view password,
                   const std::string& sql, std::string& error) {
  std::filesystem::path partial = file;
  partial += ".partial";
  std::error_code ec;
  // A partial file left by an earlier run would be opened as it is, and the statements run on top
  // of it.
  std::filesystem::remove(partial, ec);
  if (!WriteDatabase(partial, password, sql, error)) {
    std::filesystem::remove(partial, ec);
    return false;
  }
  std::filesystem::rename(partial, file, ec);
  if (ec) {
    // The text is taken first because remove overwrites ec.
    error = "rename: " + ec.message();
    std::filesystem::remove(partial, ec);
    return false;
  }
  return true;
}

}  // namespace tarnwick
