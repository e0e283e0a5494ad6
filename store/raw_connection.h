#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace tarnwick {

// A connection to a database file that runs SQL text as given, for the tests (another process
// holding a lock, a file changed behind the program's back, the bytes a column holds). Never
// used by the program, whose only door to the rule database is RuleDatabase. Each statement
// waits up to 10 s for the locks of other connections.
class RawConnection {
 public:
  RawConnection() = default;
  // Closes; what an unfinished transaction changed is rolled back.
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  // Opens the existing file keyed with password (empty: not encrypted).
  bool Open(const std::filesystem::path& file, std::string_view password, std::string& error);
  // Runs every statement of sql, ignoring their rows.
  bool Execute(const std::string& sql, std::string& error);
  // The first column of each row of one query, as the bytes it holds (nothing for null).
  bool Query(const std::string& sql, std::vector<std::optional<std::string>>& values,
             std::string& error);

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace tarnwick
