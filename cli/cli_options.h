#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarnwick {

// What one tarnwick-cli run was asked to do. Texts are UTF-8 as typed. An option left out is
// unset, so the stored settings (or the defaults) apply for it.
struct CliOptions {
  std::string url;
  uint32_t rangeFrom = 1;
  uint32_t rangeTo = 1;
  uint32_t width = 0;

  bool listTypes = false;
  bool verbose = false;             // with listTypes: each set's keywords too
  std::optional<std::string> type;  // a stored rule set, by name or id
  std::optional<std::string> database;

  std::optional<std::string> kstart;
  std::optional<std::string> kend;
  std::optional<std::string> kinclude;
  std::optional<std::string> kexclude;
  std::optional<std::string> kold;
  std::optional<std::string> knew;
  std::optional<std::string> htmlStart;
  std::optional<std::string> htmlEnd;

  std::optional<std::string> saveDir;
  std::optional<std::string> cookies;

  bool thunder = false;
  bool aria2 = false;
  bool referer = false;
  bool fixFormat = false;
  bool fixOrder = false;
  bool sourceNames = false;
  bool quiet = false;
};

// Exit codes of tarnwick-cli.
inline constexpr int kExitDone = 0;       // the run finished and listed at least one picture
inline constexpr int kExitFailed = 1;     // a message was shown: save folder, rules, type, ...
inline constexpr int kExitUsage = 2;      // bad command line
inline constexpr int kExitNothing = 3;    // the run finished without finding any picture
inline constexpr int kExitStopped = 130;  // stopped by Ctrl-C (SIGINT) or SIGTERM

struct CliParse {
  bool run = false;  // false: exit at once with exitCode (help shown, or an error printed)
  int exitCode = kExitDone;
  CliOptions options;
};

// Parses the command line; prints help or the error itself (help to stdout, errors to stderr).
CliParse ParseCliOptions(int argc, const char* const* argv);

}  // namespace tarnwick
