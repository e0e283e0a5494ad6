#include "cli/cli_options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <iostream>
#include <map>

#include "settings/name_settings.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

constexpr const char* kFooter =
    "The working folder is the window's: the current folder when it holds soft.dat,\n"
    "tarnwick.ini or config.nrk, else $XDG_CONFIG_HOME/tarnwick (~/.config/tarnwick). Its\n"
    "config.nrk holds the rule sets (else the one that comes with the program is read);\n"
    "--save-type adds a rule set there, making the folder with a copy of the shipped rule sets\n"
    "when it is new.\n"
    "\n"
    "The page address may hold \"(*)\", which is replaced by each number from --from to --to,\n"
    "zero-filled to --width digits. Without --type and without --kstart/--kend the keywords\n"
    "src=\" and \" are used. The settings in \"soft.dat\" and \"tarnwick.ini\" of the working\n"
    "folder apply (file names, album folder, options); every one of them has an option here,\n"
    "which overrides it for this run only: nothing is ever saved. Pictures are fetched\n"
    "--threads at a time (default 5), each with --timeout to connect and send its headers\n"
    "(--response-timeout sets it too when --timeout is not given); one smaller than\n"
    "--min-size or larger than --max-size is not kept (\"小于最小值\", \"大于最大值\"; skipped,\n"
    "not failed). A picture that fails for a passing cause (no or a cut connection, a\n"
    "time-out, 408, 429, 500, 502, 503, 504) is tried again --retries times, after 1 s, 2 s,\n"
    "4 s ... or the server's Retry-After; a host that answers 429 gets half as many\n"
    "pictures at once for the rest of the run. No file\n"
    "is ever replaced: a picture whose file exists gets the next free \" (N)\" name, or, with\n"
    "--skip-existing, is skipped. Each picture or page that failed is "
    "named on stderr:\n"
    "\"图片未保存<TAB>address<TAB>file<TAB>reason\" or "
    "\"网页未读取<TAB>address<TAB><TAB>reason\", and so is the album folder or a list that\n"
    "could not be written: \"文件未写入<TAB><TAB>path<TAB>reason\".\n"
    "The program never opens a file browser (--open-folder prints the folder).\n"
    "\n"
    "Exit status: 0 every listed picture was saved (or skipped, or listed); 1 an error was\n"
    "reported (save folder, rules, rule database, cookie file); 2 bad command line; 3 no\n"
    "picture was found; 4 some pictures or lists were not saved; 130 stopped by Ctrl-C or\n"
    "SIGTERM (the pictures already saved are kept).";

// A flag and its "--no-" form, setting value to true or false; the two exclude each other.
void AddSwitch(CLI::App& app, const std::string& name, std::optional<bool>& value,
               const std::string& help) {
  CLI::Option* on = app.add_flag_callback(
      "--" + name, [&value] { value = true; }, help);
  CLI::Option* off = app.add_flag_callback(
      "--no-" + name, [&value] { value = false; }, "Not --" + name);
  on->excludes(off);
}

}  // namespace

void ApplyCliOverrides(const CliOptions& o, AppSettings& settings, AppConfig& config) {
  const uint8_t nameMode = o.nameMode ? static_cast<uint8_t>(*o.nameMode) : settings.nameMode;
  const uint8_t albumMode = o.albumMode ? static_cast<uint8_t>(*o.albumMode) : settings.albumMode;
  NameSettingsInput names = NameSettingsForDialog(settings);
  bool anyText = false;
  const auto text = [&anyText](const std::optional<std::string>& value, std::u16string& field) {
    if (value) {
      field = FromUtf8(*value);
      anyText = true;
    }
  };
  text(o.namePrefix, names.namePrefix);
  text(o.nameSuffix, names.nameSuffix);
  text(o.nameFind, names.nameFind);
  text(o.nameReplace, names.nameReplace);
  text(o.albumPrefix, names.albumPrefix);
  text(o.albumSuffix, names.albumSuffix);
  if (anyText) {
    names.nameMode = 0;  // valid for the dialog's rule; the modes are set below
    names.albumMode = 0;
    ApplyNameSettings(settings, names);
  }
  settings.nameMode = nameMode;
  settings.albumMode = albumMode;

  settings.threadCount = o.threadCount.value_or(settings.threadCount);
  settings.timeoutSec = o.timeoutSec.value_or(settings.timeoutSec);
  settings.minSizeK = o.minSizeK.value_or(settings.minSizeK);
  settings.maxSizeK = o.maxSizeK.value_or(settings.maxSizeK);
  const auto bit = [&settings](const std::optional<bool>& value, uint16_t mask) {
    if (value) {
      settings.options =
          static_cast<uint16_t>(*value ? settings.options | mask : settings.options & ~mask);
    }
  };
  bit(o.fixFormat, OPT_FIX_FORMAT);
  bit(o.fixOrder, OPT_FIX_ORDER);
  bit(o.sourceNames, OPT_SOURCE_NAME_FILE);
  bit(o.thunder, OPT_THUNDER_ONLY);
  bit(o.openFolder, OPT_OPEN_FOLDER);

  config.aria2Only = o.aria2.value_or(config.aria2Only);
  config.sendReferer = o.referer.value_or(config.sendReferer);
  config.skipExisting = o.skipExisting.value_or(config.skipExisting);
  config.stallTimeoutSec = o.stallTimeoutSec.value_or(config.stallTimeoutSec);
  config.pictureSizeLimitMb = o.pictureSizeLimitMb.value_or(config.pictureSizeLimitMb);
  config.pictureTimeLimitSec = o.pictureTimeLimitSec.value_or(config.pictureTimeLimitSec);
  config.responseTimeoutSec = o.responseTimeoutSec.value_or(config.responseTimeoutSec);
  if (o.userAgent) {
    config.userAgent = *o.userAgent;
  }
  if (o.responseTimeoutSec && !o.timeoutSec) {
    settings.timeoutSec = static_cast<uint16_t>(std::min<uint32_t>(*o.responseTimeoutSec, 65535));
  }
  config.retries = o.retries.value_or(config.retries);
  config.retryAfterLimitSec = o.retryAfterLimitSec.value_or(config.retryAfterLimitSec);
  config.perHost = o.perHost.value_or(config.perHost);
  if (o.wait) {
    ParseWaitSeconds(*o.wait, config.waitMs);  // checked by the parser
  }
  config.randomWait = o.randomWait.value_or(config.randomWait);
  if (o.limitRate) {
    ParseRate(*o.limitRate, config.limitRate);  // checked by the parser
  }
  config.archive = o.archive.value_or(config.archive);
  if (o.archiveFile) {
    config.archivePath = *o.archiveFile;
  }
  if (o.dedupe) {
    config.dedupe = *o.dedupe ? Choice::On : Choice::Off;
  }
}

CliParse ParseCliOptions(int argc, const char* const* argv) {
  CliParse result;
  CliOptions& o = result.options;
  CLI::App app("tarnwick-cli: downloads the pictures of web pages", "tarnwick-cli");
  app.footer(kFooter);
  app.set_version_flag("--version", "tarnwick-cli " TARNWICK_VERSION);

  app.add_option("url", o.url, "Page address, optionally with (*) for a run of numbered pages");
  app.add_option("--from", o.rangeFrom, "First page number for (*)")->capture_default_str();
  app.add_option("--to", o.rangeTo, "Last page number for (*)")->capture_default_str();
  app.add_option("--width", o.width, "Zero-fill width of the page number (0 to 255)")
      ->check(CLI::Range(0, 255))
      ->capture_default_str();

  app.add_flag("--list-types", o.listTypes, "List the stored rule sets (id and name) and exit");
  app.add_flag("-v,--verbose", o.verbose,
               "With --list-types: also each set's keywords, one tab-separated line each");
  app.add_option("--type", o.type, "Use the stored rule set with this name or id");
  app.add_option("--database", o.database,
                 "Rule database file (default: config.nrk of the working folder, else the one "
                 "that comes with the program)");
  app.add_option("--save-type", o.saveType,
                 "Store the keywords given here (over --type's, else the defaults) as a new rule "
                 "set NAME, print its id and name, and exit")
      ->type_name("NAME")
      ->excludes("--list-types");

  app.add_option("--kstart", o.kstart, "Keyword before each picture address");
  app.add_option("--kend", o.kend, "Keyword after each picture address");
  app.add_option("--include", o.kinclude,
                 "Keep only addresses containing this text (alternatives split by |)");
  app.add_option("--exclude", o.kexclude,
                 "Drop addresses containing this text (alternatives split by |)");
  app.add_option("--old", o.kold, "Text to replace in each address (alternatives split by |)");
  app.add_option("--new", o.knew, "Its replacement (alternatives split by |)");
  app.add_option("--html-start", o.htmlStart, "Look only after this text of each page");
  app.add_option("--html-end", o.htmlEnd, "Look only before this text of each page");

  app.add_option("--save", o.saveDir, "Save folder (default: the current folder)");
  app.add_option("--cookies", o.cookies,
                 "Netscape cookies.txt file: loaded before the run, saved back after it");

  auto* names = "File names (\"文件名设置\"; ?1 stands for the album name, ?2 for the number)";
  app.add_option("--prefix", o.namePrefix, "Text before each file name")->group(names);
  app.add_option("--suffix", o.nameSuffix, "Text after each file name")->group(names);
  app.add_option("--find", o.nameFind, "Text to replace in each file name (alternatives: |)")
      ->group(names);
  app.add_option("--replace", o.nameReplace, "Its replacement (alternatives: |)")->group(names);
  const std::map<std::string, int> nameModes{{"number", 0}, {"address", 2}};
  app.add_option("--name-mode", o.nameMode,
                 "Base of each file name: number (the picture's number) or address (the last "
                 "part of its address)")
      ->transform(CLI::CheckedTransformer(nameModes, CLI::ignore_case))
      ->group(names);
  app.add_option("--album-prefix", o.albumPrefix, "Text before the album folder's name")
      ->group(names);
  app.add_option("--album-suffix", o.albumSuffix, "Text after the album folder's name")
      ->group(names);
  const std::map<std::string, int> albumModes{{"name", 0}, {"none", 1}};
  app.add_option("--album-mode", o.albumMode,
                 "Album folder: name (named after the album) or none (no album name)")
      ->transform(CLI::CheckedTransformer(albumModes, CLI::ignore_case))
      ->group(names);

  auto* params = "Download parameters (\"下载参数设置\")";
  app.add_option("--threads", o.threadCount, "Pictures fetched at once (1 to 15; default 5)")
      ->check(CLI::Range(1, 15))
      ->group(params);
  app.add_option("--timeout", o.timeoutSec,
                 "Seconds a picture's server may take to connect and send its response headers "
                 "(10 or more; default 30)")
      ->check(CLI::Range(10, 65535))
      ->group(params);
  app.add_option(
         "--min-size", o.minSizeK,
         "Smallest picture kept, in K (0: none); a smaller one is skipped as \"小于最小值\"")
      ->check(CLI::Range(0, 65535))
      ->group(params);
  app.add_option("--max-size", o.maxSizeK,
                 "Largest picture kept, in K (0: none); a larger one is skipped as \"大于最大值\", "
                 "by its Content-Length before its body when it has one")
      ->check(CLI::Range(0, 65535))
      ->group(params);

  AddSwitch(app, "fix-format", o.fixFormat, "Give each picture the extension of its real type");
  AddSwitch(app, "fix-order", o.fixOrder, "Stamp the pictures' times in list order");
  AddSwitch(app, "source-names", o.sourceNames,
            "Write the picture numbers to <album>.txt in the album folder");
  AddSwitch(app, "thunder", o.thunder, "Only write a Thunder list (<album>.lst), download nothing");
  AddSwitch(app, "open-folder", o.openFolder,
            "Print the folder the pictures went to when the run is over");
  AddSwitch(app, "aria2", o.aria2,
            "Only write an aria2 input file (<album>.aria2.txt), download nothing");
  AddSwitch(app, "referer", o.referer, "Send the page address as Referer with each picture");
  AddSwitch(
      app, "skip-existing", o.skipExisting,
      "Skip pictures whose file exists (\"跳过已存在的文件\") instead of giving them the next "
      "free name");
  app.add_option("--stall-timeout", o.stallTimeoutSec,
                 "A picture that sends less than 1 KB in this many seconds fails (default 60)")
      ->check(CLI::Range(uint32_t{1}, kMaxStallTimeoutSec));
  app.add_option("--picture-size-limit", o.pictureSizeLimitMb,
                 "A picture larger than this many MB fails (0: no limit; default 1024)")
      ->type_name("MB")
      ->check(CLI::Range(uint32_t{0}, kMaxPictureSizeLimitMb));
  app.add_option("--picture-time-limit", o.pictureTimeLimitSec,
                 "A picture whose transfer takes longer than this many seconds fails (0: no "
                 "limit; default 1800)")
      ->type_name("SEC")
      ->check(CLI::Range(uint32_t{0}, kMaxStallTimeoutSec));
  app.add_option("--response-timeout", o.responseTimeoutSec,
                 "Seconds a server may take to connect and send its response headers, and a "
                 "page may send less than 1 KB of its body (default 20)")
      ->check(CLI::Range(uint32_t{1}, kMaxStallTimeoutSec));
  app.add_option("--user-agent", o.userAgent, "The User-Agent to send with every request");

  auto* polite = "Retries and politeness";
  app.add_option("--retries", o.retries,
                 "Tries again a picture that failed for a passing cause this many times "
                 "(default 2)")
      ->check(CLI::Range(uint32_t{0}, kMaxRetries))
      ->group(polite);
  app.add_option("--retry-after-limit", o.retryAfterLimitSec,
                 "Waits at most this many seconds of a server's Retry-After (default 120)")
      ->type_name("SEC")
      ->check(CLI::Range(uint32_t{0}, kMaxStallTimeoutSec))
      ->group(polite);
  app.add_option("--per-host", o.perHost,
                 "Fetches at most this many pictures from one host at once (default: --threads)")
      ->check(CLI::Range(uint32_t{1}, uint32_t{15}))
      ->group(polite);
  const auto waitCheck = CLI::Validator(
      [](std::string& text) {
        uint32_t ms = 0;
        return ParseWaitSeconds(text, ms) ? std::string()
                                          : std::string("not a number of seconds (0 to 3600)");
      },
      "SEC");
  app.add_option("--wait", o.wait, "Waits this many seconds between two requests to one host")
      ->type_name("SEC")
      ->check(waitCheck)
      ->group(polite);
  AddSwitch(app, "random-wait", o.randomWait, "Makes each --wait 0.5 to 1.5 times as long");
  const auto rateCheck = CLI::Validator(
      [](std::string& text) {
        uint64_t rate = 0;
        return ParseRate(text, rate) ? std::string()
                                     : std::string("not a rate (bytes a second, or with k, m, g)");
      },
      "RATE");
  app.add_option("--limit-rate", o.limitRate,
                 "Reads the pictures of the run at most this fast together, in bytes a second or "
                 "with k, m or g (1M: 1048576 bytes a second; 0: no limit)")
      ->type_name("RATE")
      ->check(rateCheck)
      ->group(polite);

  CLI::Option* archive = app.add_option_function<std::vector<std::string>>(
                                "--archive",
                                [&o](const std::vector<std::string>& file) {
                                  o.archive = true;
                                  if (!file.empty() && !file.front().empty()) {
                                    o.archiveFile = file.front();
                                  }
                                },
                                "Skip the pictures recorded as downloaded (\"跳过已下载过的图片\") "
                                "and record those saved, in FILE (default: downloaded.sqlite of "
                                "the working folder)")
                             ->expected(0, 1)
                             ->type_name("[FILE]")
                             ->group(polite);
  CLI::Option* noArchive = app.add_flag_callback(
                                  "--no-archive", [&o] { o.archive = false; }, "Not --archive")
                               ->group(polite);
  archive->excludes(noArchive);
  AddSwitch(app, "dedupe", o.dedupe,
            "Keep one copy of a picture saved twice in one album (default: with --archive)");
  app.add_flag("--print", o.print,
               "Download nothing: print one line per picture, \"address<TAB>file\", on stdout "
               "(the status goes to stderr)");
  app.add_flag("-q,--quiet", o.quiet, "Show no progress, only messages and the end line");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    result.exitCode = app.exit(e);
    return result;
  } catch (const CLI::CallForVersion& e) {
    result.exitCode = app.exit(e);
    return result;
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    result.exitCode = kExitUsage;
    return result;
  }
  if (o.saveType && !o.url.empty()) {
    std::cerr << "tarnwick-cli: --save-type stores a rule set and runs nothing: give no page "
                 "address\n";
    result.exitCode = kExitUsage;
    return result;
  }
  if (!o.listTypes && !o.saveType && o.url.empty()) {
    std::cerr << "tarnwick-cli: a page address is required (see --help)\n";
    result.exitCode = kExitUsage;
    return result;
  }
  result.run = true;
  return result;
}

}  // namespace tarnwick
