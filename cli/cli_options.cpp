/*
 * Turns the command line into a CliOptions and later lays those options over the stored settings.
 * ParseCliOptions binds each option to a field of its result, lets CLI11 fill them, and then makes
 * the checks that span several options; an unknown option goes through NearestOption for a
 * suggestion. RunCli reads the settings only after a parse that says to run, and then calls
 * ApplyCliOverrides. The two halves meet in the optional fields: an empty one means the option was
 * not given, so the stored value stands. WorseExit serves the end of the run, merging the statuses
 * of its jobs into one.
 */
#include "cli/cli_options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string_view>
#include <vector>

#include "cli/messages.h"
#include "settings/name_settings.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

// Defaults, limits and exit codes are written out by hand here, so a change to an option or to
// WorseExit's ranking has to be carried into this text as well.
constexpr const char* kFooter =
    "URL may hold \"(*)\", replaced by each number from --from to --to, zero-filled to --width\n"
    "digits; such an address needs --to. Each address is a job of its own (its own album\n"
    "folder), run one after the other. Without --type and without --kstart/--kend the automatic\n"
    "rule set \"自动识别（网页中的图片）\" is used: each page is read as a browser builds it and\n"
    "the pictures a reader sees are taken (the largest of a srcset, lazy-loaded ones, full-size\n"
    "links), each once in a run; --include, --exclude, --old, --new, --html-start and\n"
    "--html-end apply to it as to any rule set. With only one of --kstart/--kend, the other\n"
    "is src=\" or \".\n"
    "\n"
    "The working folder is the window's: the current folder when it holds soft.dat,\n"
    "tarnwick.ini or config.nrk, else $XDG_CONFIG_HOME/tarnwick (~/.config/tarnwick). Its\n"
    "config.nrk holds the rule sets (else the one that comes with the program is read). The\n"
    "settings of soft.dat and tarnwick.ini there apply; the options here override them for\n"
    "this run only: nothing is ever saved. No file is ever replaced: a picture whose file\n"
    "exists gets the next free \" (N)\" name, or, with --skip-existing, is skipped.\n"
    "\n"
    "Pictures are fetched --threads at a time (default 5), each with --timeout to connect and\n"
    "send its headers (--response-timeout sets it too when --timeout is not given); one\n"
    "smaller than --min-size or larger than --max-size is not kept (\"小于最小值\",\n"
    "\"大于最大值\"; skipped, not failed). A picture that fails for a passing cause (no or a\n"
    "cut connection, a time-out, 408, 429, 500, 502, 503, 504) is tried again --retries\n"
    "times, after 1 s, 2 s, 4 s ... or the server's Retry-After; a host that answers 429 gets\n"
    "half as many pictures at once for the rest of the run.\n"
    "\n"
    "Progress and messages go to stderr, in Chinese or English as LANG (LC_MESSAGES, LC_ALL)\n"
    "says; stdout carries only --print's list, --json's objects, --list-types and --save-type.\n"
    "Each picture or page that failed is a line on stderr: \"图片未保存<TAB>address<TAB>file\n"
    "<TAB>reason\", \"网页未读取<TAB>address<TAB><TAB>reason\" or, for the album folder or a\n"
    "list, \"文件未写入<TAB><TAB>path<TAB>reason\" (in English: picture not saved, page not\n"
    "read, file not written).\n"
    "\n"
    "With --rpc (or daemons in [rpc] of tarnwick.ini) the pictures go to running aria2\n"
    "daemons instead, spread by their free slots, and the run follows them to their end; a\n"
    "daemon that cannot be reached is named and left out, one that goes away has its\n"
    "unfinished pictures handed to another, and a stop removes what they have not finished.\n"
    "\n"
    "Exit status (the worst of all addresses): 0 every listed picture was saved (or skipped,\n"
    "or listed); 1 an error was reported (save folder, rules, rule database, cookie file, no\n"
    "aria2 daemon that takes the secret or answers); 2 bad command line; 3 no picture was\n"
    "found; 4 some pictures or lists were not saved; 130 stopped by Ctrl-C or SIGTERM (the\n"
    "pictures already saved are kept).";

// The sections of --help, in this order.
constexpr const char* kPagesGroup = "Pages and range";
// A group's text is both its heading and the key by which make_help collects its options. Pass the
// constant to group(), since a string that differs in one character opens a section of its own.
constexpr const char* kRulesGroup = "Rule keywords (\"类型\")";
constexpr const char* kNamesGroup =
    "File names (\"文件名设置\"; ?1 stands for the album name, ?2 for the number)";
constexpr const char* kDownloadsGroup = "Downloads (\"下载参数设置\" and the option items)";
constexpr const char* kOutputGroup = "Output";

// --help in sections, the known ones in their order and any other after them, without the
// parser's type noise: an option that takes a value shows one word for it (N for a number, else
// the word it was given, TEXT by default), and no default or exclusion.
class HelpFormatter : public CLI::Formatter {
 public:
  // Descriptions start after 26 columns, and kWidth counts the whole line including that indent,
  // which leaves 73 columns for the words.
  static constexpr size_t kColumn = 26;
  static constexpr size_t kWidth = 99;

  // Builds the whole page here instead of calling the base class, so that the sections come in a
  // chosen order. The base class's make_group still lays out each section and calls make_option
  // below for its lines.
  std::string make_help(const CLI::App* app, std::string name,
                        CLI::AppFormatMode /*mode*/) const override {
    std::string text = make_description(app) + make_usage(app, name) + make_positionals(app);
    // Seeding the list fixes the order of the known sections. The loop after it appends the groups
    // that are missing here, such as the aria2 and the retry options, in the order the app reports
    // them.
    std::vector<std::string> groups = {kPagesGroup, kRulesGroup, kNamesGroup, kDownloadsGroup,
                                       kOutputGroup};
    for (const std::string& group : app->get_groups()) {
      // An empty group name is CLI11's way to hide an option, so it gets no section.
      if (!group.empty() && std::find(groups.begin(), groups.end(), group) == groups.end()) {
        groups.push_back(group);
      }
    }
    for (const std::string& group : groups) {
      const std::vector<const CLI::Option*> options =
          app->get_options([&group](const CLI::Option* option) {
            // The positional URL has its own part from make_positionals. Without this test it
            // would be listed a second time under the default group.
            return option->get_group() == group && option->nonpositional();
          });
      // A group left with no options, such as the default one that holds just URL, prints no
      // heading.
      if (!options.empty()) {
        text += make_group(group, false, options);
      }
    }
    return text + "\n" + make_footer(app);
  }

  std::string make_usage(const CLI::App* /*app*/, std::string name) const override {
    // Two forms, because the addresses may come as arguments or from a file.
    return "Usage: " + name + " [OPTIONS] URL...\n       " + name + " [OPTIONS] -i FILE\n";
  }

  // "  --name WORD", then the description from column kColumn, wrapped to kWidth columns.
  std::string make_option(const CLI::Option* option, bool positional) const override {
    std::string line = "  " + make_option_name(option, positional) + make_option_opts(option);
    const std::string indent(kColumn, ' ');
    // At least two spaces must separate the option from its description. "  -i,--input-file FILE"
    // is 22 characters, so it is padded with 4; "  --retry-after-limit SEC" is 25, and 25 + 2
    // passes 26, so its description starts on the next line.
    line += line.size() + 2 > kColumn ? "\n" + indent : std::string(kColumn - line.size(), ' ');
    size_t column = kColumn;
    std::istringstream words(option->get_description());
    std::string word;
    bool first = true;
    // Reading word by word turns any run of spaces or line breaks in a description into one space.
    while (words >> word) {
      // The 1 is the space before the word. The first word of a line is placed whatever its
      // length, so an overlong word runs past kWidth instead of leaving an empty line. Sizes are
      // in bytes: a Chinese character counts as three, and lines holding such text wrap earlier
      // than their width on screen.
      if (!first && column + 1 + word.size() > kWidth) {
        line += "\n" + indent;
        column = kColumn;
        first = true;
      }
      if (!first) {
        line += ' ';
        ++column;
      }
      line += word;
      column += word.size();
      first = false;
    }
    return line + "\n";
  }

  std::string make_option_opts(const CLI::Option* option) const override {
    // Shows the positional as "URL...", since it takes several addresses.
    if (option->get_positional()) {
      return "...";
    }
    // Flags take no value, so no word follows their name.
    if (option->get_expected_max() == 0) {
      return {};
    }
    std::string type = option->get_type_name();
    // CLI11 appends the description of each validator after a colon. For --wait the name comes as
    // "SEC:SEC" and is cut to "SEC"; a name without a colon is kept whole.
    type = type.substr(0, type.find(':'));
    if (type == "UINT" || type == "INT" || type == "FLOAT" || type == "NUMBER") {
      type = "N";
    }
    return " " + (type.empty() ? std::string("TEXT") : type);
  }
};

// A flag and its "--no-" form, setting value to true or false; the two exclude each other. Both
// go into the section group of --help.
void AddSwitch(CLI::App& app, const std::string& name, std::optional<bool>& value,
               const std::string& help, const std::string& group) {
  // The callback holds a reference to value, which must therefore live until the parse is over. It
  // runs only when the flag is given; otherwise value stays empty and ApplyCliOverrides keeps the
  // stored setting.
  CLI::Option* on = app.add_flag_callback(
      "--" + name, [&value] { value = true; }, help);
  CLI::Option* off = app.add_flag_callback(
      "--no-" + name, [&value] { value = false; }, "Not --" + name);
  // One call is enough, because CLI11 records the exclusion on both options. Giving both forms is
  // then a parse error, not a case of the last one winning.
  on->excludes(off);
  on->group(group);
  off->group(group);
}

// The edits between a and b (Damerau-Levenshtein, neighbours swapped count one).
size_t EditDistance(std::string_view a, std::string_view b) {
  // d[i][j] is the number of edits that turn the first i bytes of a into the first j bytes of b.
  // The extra row and column stand for the empty prefix.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) {
    // Reaching an empty string from i bytes takes i deletions; the first row likewise takes j
    // insertions.
    d[i][0] = i;
  }
  for (size_t j = 0; j <= b.size(); ++j) {
    d[0][j] = j;
  }
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      // The cheapest of deleting from a, inserting from b, and keeping or changing the last byte.
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      // Two neighbours in swapped order cost one edit instead of two changes. For "--form" against
      // "--from", the cell before the pair "or" is 0, so the swap gives 1 where the line above
      // gave 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// Every name of the app's options ("--from", "-q", ...).
std::vector<std::string> OptionNames(const CLI::App& app) {
  std::vector<std::string> names;
  // A "--no-" form is an option of its own and so is listed too. The positional URL has neither
  // long nor short names and adds nothing.
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& name : option->get_lnames()) {
      // CLI11 stores names without their dashes; they are put back so that a name compares
      // directly with what was typed.
      names.push_back("--" + name);
    }
    for (const std::string& name : option->get_snames()) {
      names.push_back("-" + name);
    }
  }
  return names;
}

// "tarnwick-cli: " and a line on stderr.
void UsageError(const std::string& text) {
  std::cerr << "tarnwick-cli: " << text << '\n';
}

}  // namespace

// Changes both structures in place and leaves alone what no option names. RunCli calls it once the
// settings are read and before it copies them into the job request, so a later change here would
// not reach the jobs.
void ApplyCliOverrides(const CliOptions& o, AppSettings& settings, AppConfig& config) {
  // Both modes are settled before the name texts are applied, because that step passes mode 0 to
  // ApplyNameSettings, and the mode to keep has to be known by then.
  const uint8_t nameMode = o.nameMode ? static_cast<uint8_t>(*o.nameMode) : settings.nameMode;
  const uint8_t albumMode = o.albumMode ? static_cast<uint8_t>(*o.albumMode) : settings.albumMode;
  // Starts from the stored values because ApplyNameSettings takes all the texts together: with
  // only --prefix given, the other five go in as NameSettingsForDialog returned them.
  NameSettingsInput names = NameSettingsForDialog(settings);
  bool anyText = false;
  // Presence decides, not content: an empty text that was given replaces the stored one and sets
  // anyText.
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
  // Without a text option ApplyNameSettings is not called at all, so the stored texts are not
  // rewritten.
  if (anyText) {
    names.nameMode = 0;  // valid for the dialog's rule; the modes are set below
    names.albumMode = 0;
    ApplyNameSettings(settings, names);
  }
  // Must follow ApplyNameSettings, which was handed mode 0 for both.
  settings.nameMode = nameMode;
  settings.albumMode = albumMode;

  // A given 0 is a value like any other: --min-size 0 lifts a stored minimum, while leaving the
  // option out keeps it.
  settings.threadCount = o.threadCount.value_or(settings.threadCount);
  settings.timeoutSec = o.timeoutSec.value_or(settings.timeoutSec);
  settings.minSizeK = o.minSizeK.value_or(settings.minSizeK);
  settings.maxSizeK = o.maxSizeK.value_or(settings.maxSizeK);
  // Sets or clears the one bit of mask and keeps the rest. With options 5 and mask 4, false gives
  // 1 and true gives 5. The cast is needed because the bit operators work in int.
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
  config.keepNonPictures = o.keepNonPictures.value_or(config.keepNonPictures);
  config.stallTimeoutSec = o.stallTimeoutSec.value_or(config.stallTimeoutSec);
  config.pictureSizeLimitMb = o.pictureSizeLimitMb.value_or(config.pictureSizeLimitMb);
  config.pictureTimeLimitSec = o.pictureTimeLimitSec.value_or(config.pictureTimeLimitSec);
  config.responseTimeoutSec = o.responseTimeoutSec.value_or(config.responseTimeoutSec);
  if (o.userAgent) {
    config.userAgent = *o.userAgent;
  }
  // Naming a daemon turns RPC on even when the configuration has it off, and the given daemons
  // replace the configured ones instead of joining them. The list is cleared once, before the
  // loop, so that repeated --rpc options add up.
  if (!o.rpc.empty()) {
    config.rpcEnabled = true;
    config.rpcDaemons.clear();
    for (const std::string& list : o.rpc) {
      AddRpcDaemons(list, config.rpcDaemons);
    }
  }
  if (o.rpcSecret) {
    config.rpcSecret = *o.rpcSecret;
  }
  if (o.rpcDir) {
    config.rpcDir = *o.rpcDir;
  }
  // The flag can only switch this on; leaving it out keeps what the configuration says.
  config.rpcInsecure = config.rpcInsecure || o.rpcInsecure;
  // Unlike the line above, this takes the flag as it is, so a true value already in config is
  // reset when --rpc-detach is not given.
  config.rpcDetach = o.rpcDetach;
  // --response-timeout stands in for a missing --timeout, so this has to come after timeoutSec was
  // set above. The field has 16 bits: a value of 70000 is held at 65535, where a bare cast would
  // wrap it to 4464.
  if (o.responseTimeoutSec && !o.timeoutSec) {
    settings.timeoutSec = static_cast<uint16_t>(std::min<uint32_t>(*o.responseTimeoutSec, 65535));
  }
  config.retries = o.retries.value_or(config.retries);
  config.retryAfterLimitSec = o.retryAfterLimitSec.value_or(config.retryAfterLimitSec);
  config.perHost = o.perHost.value_or(config.perHost);
  // The option is still text here, since its validator threw the number away after the check. A
  // caller that fills CliOptions without ParseCliOptions has to make that check itself.
  if (o.wait) {
    ParseWaitSeconds(*o.wait, config.waitMs);  // checked by the parser
  }
  config.randomWait = o.randomWait.value_or(config.randomWait);
  if (o.limitRate) {
    ParseRate(*o.limitRate, config.limitRate);  // checked by the parser
  }
  config.archive = o.archive.value_or(config.archive);
  // Only the path is set here; the --archive callback has already set o.archive along with it.
  if (o.archiveFile) {
    config.archivePath = *o.archiveFile;
  }
  // config.dedupe is a Choice and not a bool, so value_or does not fit; without the option the
  // configured choice stays.
  if (o.dedupe) {
    config.dedupe = *o.dedupe ? Choice::kOn : Choice::kOff;
  }
}

// Returns whichever code ranks worse, a on a tie. The numeric values cannot be compared directly:
// by the footer 3 means nothing found and 1 means an error, yet WorseExit(3, 1) has to give 1.
// Starting from kExitDone and merging each job's code therefore yields the worst of the run.
int WorseExit(int a, int b) {
  const auto rank = [](int code) {
    switch (code) {
      case kExitDone:
        return 0;
      case kExitNothing:
        return 1;
      case kExitSomeFailed:
        return 2;
      case kExitFailed:
        return 3;
      case kExitUsage:
        return 4;
      default:
        // A code not listed above also ranks here, so a new exit code needs a case of its own or
        // it will outrank every failure.
        return 5;  // kExitStopped
    }
  };
  return rank(b) > rank(a) ? b : a;
}

// Looks first for a single closest name by edit distance, then for a single name that typed
// abbreviates. An empty answer means there is no clear candidate, and the caller then points to
// --help.
std::string NearestOption(std::string_view typed, const std::vector<std::string>& names) {
  // Drops an attached value, so "--form=3" is compared as "--form". Without a "=" the whole text
  // is kept.
  const std::string_view bare = typed.substr(0, typed.find('='));
  std::string best;
  // Starting at 3 accepts names at most two edits away.
  size_t bestDistance = 3;
  bool tie = false;
  for (const std::string& name : names) {
    if (name.size() < 3) {
      continue;  // "-v", "-q": too short to tell anything by
    }
    const size_t distance = EditDistance(bare, name);
    if (distance < bestDistance) {
      best = name;
      bestDistance = distance;
      // A strictly closer name settles any tie among the farther ones.
      tie = false;
    } else if (distance == bestDistance && name != best) {
      // Two names equally near give no ground to prefer one. Names at distance 3 also land here
      // while best is still empty, which does no harm: nothing is suggested unless best holds a
      // name.
      tie = true;
    }
  }
  // A unique close name goes before the search for an abbreviation.
  if (!best.empty() && !tie) {
    return best;
  }
  // An abbreviation of exactly one option.
  std::string only;
  for (const std::string& name : names) {
    // Asks for the dashes and at least two letters. "--verb" is three edits from "--verbose", too
    // far for the search above, but it is the start of that name alone and so finds it here.
    if (bare.size() >= 4 && name.starts_with(bare)) {
      if (!only.empty()) {
        // A second match makes the abbreviation ambiguous, so it is not used.
        return best.empty() || tie ? std::string() : best;
      }
      only = name;
    }
  }
  return only.empty() ? (tie ? std::string() : best) : only;
}

// Returns with run set only when there is work to do. Help, version and every kind of usage error
// return earlier, with exitCode set and their text already printed, so the caller has only to pass
// the code on.
CliParse ParseCliOptions(int argc, const char* const* argv) {
  CliParse result;
  // The options below are bound to the fields of this object, so result must stay in place until
  // app.parse is done.
  CliOptions& o = result.options;
  CLI::App app("tarnwick-cli: downloads the pictures of web pages", "tarnwick-cli");
  // Has to be installed before the label is set, because get_formatter() returns the formatter in
  // use and a label given to the default one would be lost with it.
  app.formatter(std::make_shared<HelpFormatter>());
  app.get_formatter()->label("Positionals", "Addresses");
  app.footer(kFooter);
  // Without this CLI11 would raise its own error for an unknown option, and the loop after the
  // parse could not suggest a name.
  app.allow_extras();
  app.set_version_flag("--version", "tarnwick-cli " TARNWICK_VERSION);
  app.set_help_flag("-h,--help", "Show this help and exit");

  app.add_option("URL", o.urls,
                 "Page addresses, each run as a job of its own; (*) in one stands for the page "
                 "numbers of --from to --to");
  app.add_option("-i,--input-file", o.inputFile,
                 "Read page addresses from FILE, one a line (# starts a comment; - is standard "
                 "input)")
      ->type_name("FILE")
      ->group(kPagesGroup);
  // The order of --from and --to is not checked here. AddressProblem does that in RunCli, and only
  // for an address that holds "(*)".
  app.add_option("--from", o.rangeFrom, "First page number for (*) (default 1)")
      ->group(kPagesGroup);
  app.add_option("--to", o.rangeTo, "Last page number for (*)")->group(kPagesGroup);
  // RulesOfOptions keeps only the low 8 bits of the width, so 256 would turn into 0; the range
  // check rules that out.
  app.add_option("--width", o.width, "Zero-fill width of the page number (0 to 255)")
      ->check(CLI::Range(0, 255))
      ->group(kPagesGroup);

  // Only the text is taken here; whether such a rule set exists is known once RulesOfOptions has
  // opened the database.
  app.add_option("--type", o.type, "Use the stored rule set with this name or id")
      ->type_name("NAME")
      ->group(kRulesGroup);
  app.add_flag("--list-types", o.listTypes,
               "List the stored rule sets (id and name; with -v their keywords) and exit")
      ->group(kRulesGroup);
  // excludes() looks its partner up by name, so --list-types has to be added before this option.
  app.add_option("--save-type", o.saveType,
                 "Store the keywords given here (over --type's, else the defaults) as a new rule "
                 "set NAME (\"增加设置\"), print its id and name, and exit")
      ->type_name("NAME")
      ->excludes("--list-types")
      ->group(kRulesGroup);
  app.add_option("--database", o.database,
                 "Rule database file (default: config.nrk of the working folder, else the one "
                 "that comes with the program)")
      ->type_name("FILE")
      ->group(kRulesGroup);
  app.add_option("--kstart", o.kstart, "Keyword before each picture address")->group(kRulesGroup);
  app.add_option("--kend", o.kend, "Keyword after each picture address")->group(kRulesGroup);
  app.add_option("--include", o.kinclude,
                 "Keep only addresses containing this text (alternatives split by |)")
      ->group(kRulesGroup);
  app.add_option("--exclude", o.kexclude,
                 "Drop addresses containing this text (alternatives split by |)")
      ->group(kRulesGroup);
  app.add_option("--old", o.kold, "Text to replace in each address (alternatives split by |)")
      ->group(kRulesGroup);
  app.add_option("--new", o.knew, "Its replacement (alternatives split by |)")->group(kRulesGroup);
  app.add_option("--html-start", o.htmlStart, "Look only after this text of each page")
      ->group(kRulesGroup);
  app.add_option("--html-end", o.htmlEnd, "Look only before this text of each page")
      ->group(kRulesGroup);
  app.add_option("--follow-next", o.followNext,
                 "After the pages, follow each last page's \"next\" link (rel=next, or a link "
                 "named 下一页, 下页, Next, › or ») for at most N more pages of the same site")
      ->type_name("N")
      ->check(CLI::Range(0, 100000))
      ->group(kPagesGroup);

  auto* names = kNamesGroup;
  app.add_option("--prefix", o.namePrefix, "Text before each file name")->group(names);
  app.add_option("--suffix", o.nameSuffix, "Text after each file name")->group(names);
  app.add_option("--find", o.nameFind, "Text to replace in each file name (alternatives: |)")
      ->group(names);
  app.add_option("--replace", o.nameReplace, "Its replacement (alternatives: |)")->group(names);
  // The words are replaced by the numbers that settings.nameMode stores. CLI11 also accepts the
  // mapped numbers themselves: "2" works like "address", while "1" is refused because the map does
  // not hold it.
  const std::map<std::string, int> nameModes{{"number", 0}, {"address", 2}};
  app.add_option("--name-mode", o.nameMode,
                 "Base of each file name: number (the picture's number) or address (the last "
                 "part of its address)")
      ->transform(CLI::CheckedTransformer(nameModes, CLI::ignore_case))
      ->type_name("MODE")
      ->group(names);
  app.add_option("--album-prefix", o.albumPrefix, "Text before the album folder's name")
      ->group(names);
  app.add_option("--album-suffix", o.albumSuffix, "Text after the album folder's name")
      ->group(names);
  // Here 1 is a valid mode, unlike in the map for --name-mode.
  const std::map<std::string, int> albumModes{{"name", 0}, {"none", 1}};
  app.add_option("--album-mode", o.albumMode,
                 "Album folder: name (named after the album) or none (no album name)")
      ->transform(CLI::CheckedTransformer(albumModes, CLI::ignore_case))
      ->type_name("MODE")
      ->group(names);

  auto* params = kDownloadsGroup;
  app.add_option("--save", o.saveDir, "Save folder (default: the current folder)")
      ->type_name("DIR")
      ->group(params);
  app.add_option("--cookies", o.cookies,
                 "Netscape cookies.txt file: loaded before the run, saved back after it")
      ->type_name("FILE")
      ->group(params);
  app.add_option("--threads", o.threadCount, "Pictures fetched at once (1 to 15; default 5)")
      ->check(CLI::Range(1, 15))
      ->group(params);
  // The upper limit is the largest value the 16-bit timeoutSec can hold.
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

  AddSwitch(app, "fix-format", o.fixFormat, "Give each picture the extension of its real type",
            params);
  AddSwitch(app, "fix-order", o.fixOrder, "Stamp the pictures' times in list order", params);
  AddSwitch(app, "source-names", o.sourceNames,
            "Write the picture numbers to <album>.txt in the album folder", params);
  AddSwitch(app, "thunder", o.thunder, "Only write a Thunder list (<album>.lst), download nothing",
            params);
  AddSwitch(app, "aria2", o.aria2,
            "Only write an aria2 input file (<album>.aria2.txt), download nothing", params);
  AddSwitch(app, "referer", o.referer, "Send the page address as Referer with each picture",
            params);
  AddSwitch(
      app, "skip-existing", o.skipExisting,
      "Skip pictures whose file exists (\"跳过已存在的文件\") instead of giving them the next "
      "free name",
      params);
  AddSwitch(app, "keep-non-pictures", o.keepNonPictures,
            "Keep what a picture address answered with when it is no picture (an HTML page, a "
            "script) instead of reporting it \"不是图片\"",
            params);
  // CLI::Range takes both bounds as one type, hence the typed literal beside the constant.
  app.add_option("--stall-timeout", o.stallTimeoutSec,
                 "A picture that sends less than 1 KB in this many seconds fails (default 60)")
      ->check(CLI::Range(uint32_t{1}, kMaxStallTimeoutSec))
      ->group(params);
  app.add_option("--picture-size-limit", o.pictureSizeLimitMb,
                 "A picture larger than this many MB fails (0: no limit; default 1024)")
      ->check(CLI::Range(uint32_t{0}, kMaxPictureSizeLimitMb))
      ->group(params);
  app.add_option("--picture-time-limit", o.pictureTimeLimitSec,
                 "A picture whose transfer takes longer than this many seconds fails (0: no "
                 "limit; default 1800)")
      ->check(CLI::Range(uint32_t{0}, kMaxStallTimeoutSec))
      ->group(params);
  app.add_option("--response-timeout", o.responseTimeoutSec,
                 "Seconds a server may take to connect and send its response headers, and a "
                 "page may send less than 1 KB of its body (default 20)")
      ->check(CLI::Range(uint32_t{1}, kMaxStallTimeoutSec))
      ->group(params);
  app.add_option("--user-agent", o.userAgent, "The User-Agent to send with every request")
      ->group(params);
  // This group is not among those make_help knows by name, so its section follows them.
  auto* rpc = "aria2 daemons (\"aria2c --enable-rpc\"; [rpc] of tarnwick.ini)";
  // Collects the values as typed; AddRpcDaemons takes them apart in ApplyCliOverrides.
  app.add_option("--rpc", o.rpc,
                 "Hand the pictures to this aria2 daemon's JSON-RPC address instead of "
                 "downloading them (http://host:6800/jsonrpc or https; repeat it, or separate "
                 "addresses by commas, for several daemons)")
      ->type_name("URL")
      ->group(rpc);
  // When this is not given, the environment variable is read at the end of the function.
  app.add_option("--rpc-secret", o.rpcSecret,
                 "The daemons' --rpc-secret (better: TARNWICK_RPC_SECRET or secret in [rpc] of "
                 "tarnwick.ini, which other users cannot read in the process list); never "
                 "printed")
      ->type_name("TOKEN")
      ->group(rpc);
  app.add_option("--rpc-dir", o.rpcDir,
                 "LOCAL=REMOTE: the save folder LOCAL is REMOTE where the daemons run (default: "
                 "the same path)")
      ->type_name("LOCAL=REMOTE")
      ->group(rpc);
  // A plain flag without a "--no-" form, because ApplyCliOverrides only ever adds it to the
  // configured value.
  app.add_flag("--rpc-insecure", o.rpcInsecure,
               "Accept a daemon's https certificate that cannot be verified (a self-signed one)")
      ->group(rpc);
  app.add_flag("--rpc-detach", o.rpcDetach,
               "Hand the pictures over and end at once, leaving them to the daemons; prints "
               "\"gid<TAB>daemon<TAB>file\" for each on stdout")
      ->group(rpc);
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
  // A CLI11 validator answers an empty string for good input and the error text otherwise. It uses
  // the same ParseWaitSeconds as ApplyCliOverrides, so what passes here also converts there; ms is
  // only a place for the unused result.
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
  AddSwitch(app, "random-wait", o.randomWait, "Makes each --wait 0.5 to 1.5 times as long", polite);
  // The same arrangement for the rate: checked here, kept as text, and converted by ParseRate in
  // ApplyCliOverrides.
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

  // AddSwitch cannot be used because --archive may carry a value. With expected(0, 1) the next
  // word that is not an option is taken as FILE, so an address cannot directly follow a bare
  // --archive.
  CLI::Option* archive = app.add_option_function<std::vector<std::string>>(
                                "--archive",
                                [&o](const std::vector<std::string>& file) {
                                  o.archive = true;
                                  // Covers both an empty list and an empty string, so a bare
                                  // --archive turns the archive on and leaves the configured path
                                  // in force.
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
  // Does by hand what AddSwitch does for its pairs: giving both is a parse error.
  archive->excludes(noArchive);
  AddSwitch(app, "dedupe", o.dedupe,
            "Keep one copy of a picture saved twice in one album (default: with --archive)",
            polite);
  app.add_flag("--print", o.print,
               "Download nothing and make no folder: print one line per picture, "
               "\"address<TAB>file\", on stdout")
      ->group(kOutputGroup);
  app.add_flag("--json", o.json,
               "Write one JSON object a line on stdout for each picture and each address, and a "
               "summary")
      ->group(kOutputGroup);
  // Maps straight to the enumeration, so o.progress needs no later conversion.
  const std::map<std::string, ProgressMode> progressModes{
      {"bar", ProgressMode::kBar}, {"lines", ProgressMode::kLines}, {"none", ProgressMode::kNone}};
  app.add_option("--progress", o.progress,
                 "Progress on stderr: bar (redrawn in place; the default on a terminal), lines "
                 "(the default otherwise) or none")
      ->transform(CLI::CheckedTransformer(progressModes, CLI::ignore_case))
      ->type_name("MODE")
      ->group(kOutputGroup);
  app.add_flag("-q,--quiet", o.quiet, "Show no progress, only messages and the end line")
      ->group(kOutputGroup);
  app.add_flag("-v,--verbose", o.verbose,
               "Log each request and its answer on stderr (method, address, status, bytes, time)")
      ->group(kOutputGroup);
  AddSwitch(app, "open-folder", o.openFolder,
            "Print the folder the pictures went to when the run is over (\"打开文件夹\")",
            kOutputGroup);
  // CLI11 made these two options itself, in its default group. Left there, they would appear in a
  // section of their own at the end of --help.
  app.get_option("--help")->group(kOutputGroup);
  app.get_option("--version")->description("Print the program's name and version and exit");
  app.get_option("--version")->group(kOutputGroup);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    // Help and version requests arrive as exceptions derived from CLI::ParseError, so they have to
    // be caught before it, or asking for help would end with kExitUsage. exit() prints the text
    // and returns the code for success.
    result.exitCode = app.exit(e);
    return result;
  } catch (const CLI::CallForVersion& e) {
    result.exitCode = app.exit(e);
    return result;
  } catch (const CLI::ParseError& e) {
    // Called for its message alone; CLI11's own error numbers are dropped so that each parse error
    // ends with the one documented code.
    app.exit(e);
    result.exitCode = kExitUsage;
    return result;
  }
  // An option that is not one: the nearest one is named.
  for (const std::string& extra : app.remaining()) {
    // Leftover words without a dash are addresses and join those already bound to URL. A lone "-"
    // goes the same way and is turned down later by AddressProblem, as it is no http address.
    if (!extra.starts_with('-') || extra == "-") {
      o.urls.push_back(extra);
      continue;
    }
    // The first unknown option ends the parse, so one run names just one of them.
    const std::string nearest = NearestOption(extra, OptionNames(app));
    UsageError(nearest.empty() ? TrFormat("未知选项 %s（见 --help）", {extra})
                               : TrFormat("未知选项 %s，是不是 %s？", {extra, nearest}));
    result.exitCode = kExitUsage;
    return result;
  }
  // The numbers alone cannot tell a default from a typed value, so it is noted whether either
  // option appeared. AddressProblem asks for this when an address holds "(*)".
  o.rangeGiven = app.count("--to") > 0 || app.count("--from") > 0;
  // count() works per option and not per spelling, so --quiet is counted too.
  if (app.count("-q") > 0 && app.count("--progress") == 0) {
    o.progress = ProgressMode::kNone;
  }
  // Comes after the loop over the leftovers, which may still have added addresses.
  if (o.saveType && (!o.urls.empty() || o.inputFile)) {
    UsageError(Tr("--save-type 只保存类型，不下载：不要给出网址"));
    result.exitCode = kExitUsage;
    return result;
  }
  // An input file is enough here, though it has not been opened yet; RunCli reads it and reports
  // one without addresses.
  if (!o.listTypes && !o.saveType && o.urls.empty() && !o.inputFile) {
    UsageError(Tr("需要网址（见 --help）"));
    result.exitCode = kExitUsage;
    return result;
  }
  if (!o.rpcSecret) {
    // The option wins over the variable, and the variable over tarnwick.ini, because from here on
    // it looks like a given --rpc-secret. A variable that is set but empty counts as well and
    // replaces the configured secret with an empty one.
    if (const char* secret = std::getenv("TARNWICK_RPC_SECRET"); secret != nullptr) {
      o.rpcSecret = secret;
    }
  }
  // Set last, so no early return above can start a run.
  result.run = true;
  return result;
}

}  // namespace tarnwick
