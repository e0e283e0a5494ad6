#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tarnwick {

// Writes a new encrypted database at file, keyed with password (an empty one
// leaves it unencrypted), made by running the statements
// of sql. Any file already at that place is replaced only once the new one is complete. Answers
// false with a message in error when a step fails (nothing is left at file then, unless a file
// was there before). Used by the build and by tests; the program itself never creates a
// database.
bool BuildDatabase(const std::filesystem::path& file, std::string_view password,
                   const std::string& sql, std::string& error);

}  // namespace tarnwick
