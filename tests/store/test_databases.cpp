/*
 * Builds test databases from SQL with the store's own builder and reports a failed build with its
 * error text.
 */
#include "tests/store/test_databases.h"

#include <gtest/gtest.h>

#include "store/database_builder.h"

namespace tarnwick::test {

void MakeDatabase(const std::filesystem::path& file, const std::string& password,
                  const std::string& sql) {
  std::string error;
  // A failed ASSERT_TRUE returns from this function only, so the caller's code still runs on.
  ASSERT_TRUE(BuildDatabase(file, password, sql, error)) << file << ": " << error;
}

}  // namespace tarnwick::test
