// tarnwick-mkdb SQL_FILE DATABASE_FILE
//
// Builds the encrypted rule database from its SQL text. The key is the program's default
// database password, or the value of TARNWICK_DB_PASSWORD when that is set.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "store/database_builder.h"
#include "store/rule_database.h"
#include "text/unicode.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tarnwick-mkdb SQL_FILE DATABASE_FILE\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "tarnwick-mkdb: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string sql((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const char* fromEnvironment = std::getenv("TARNWICK_DB_PASSWORD");
  const std::string password = fromEnvironment != nullptr
                                   ? std::string(fromEnvironment)
                                   : tarnwick::ToUtf8(tarnwick::kDefaultDatabasePassword);
  std::string error;
  if (!tarnwick::BuildDatabase(argv[2], password, sql, error)) {
    std::fprintf(stderr, "tarnwick-mkdb: %s: %s\n", argv[2], error.c_str());
    return 1;
  }
  return 0;
}
