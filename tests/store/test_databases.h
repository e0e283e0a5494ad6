#pragma once

#include <filesystem>
#include <string>

namespace tarnwick::test {

// Table DataSet as the shipped database has it.
inline constexpr char kRuleSchema[] =
    "CREATE TABLE DataSet (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, kstart TEXT, "
    "kend TEXT, kinclude TEXT, kexclude TEXT, kold TEXT, knew TEXT, htmlstart TEXT, "
    "htmlend TEXT);";

// A database at file made by sql, keyed with password (empty: not encrypted). Fails the calling
// test when it cannot be made.
void MakeDatabase(const std::filesystem::path& file, const std::string& password,
                  const std::string& sql);

}  // namespace tarnwick::test
