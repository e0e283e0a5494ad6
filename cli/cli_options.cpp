#include "cli/cli_options.h"

#include <CLI/CLI.hpp>

#include <iostream>

namespace tarnwick {
namespace {

constexpr const char* kFooter =
    "The page address may hold \"(*)\", which is replaced by each number from --from to --to,\n"
    "zero-filled to --width digits. Without --type and without --kstart/--kend the keywords\n"
    "src=\" and \" are used. The settings in \"soft.dat\" and \"tarnwick.ini\" of the current\n"
    "folder apply (file names, album folder, options); the options given here override them\n"
    "for this run only and are never saved. The program never opens a file browser.\n"
    "\n"
    "Exit status: 0 the run finished and listed pictures; 1 an error was reported (save\n"
    "folder, rules, rule database, cookie file); 2 bad command line; 3 no picture was found;\n"
    "130 stopped by Ctrl-C or SIGTERM (the pictures already saved are kept).";

}  // namespace

CliParse ParseCliOptions(int argc, const char* const* argv) {
  CliParse result;
  CliOptions& o = result.options;
  CLI::App app("tarnwick-cli: downloads the pictures of web pages", "tarnwick-cli");
  app.footer(kFooter);
  app.set_version_flag("--version", TARNWICK_VERSION);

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
                 "Rule database file (default: config.nrk here or in the program's data folder)");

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

  app.add_flag("--thunder", o.thunder, "Only write a Thunder list (<album>.lst), download nothing");
  app.add_flag("--aria2", o.aria2,
               "Only write an aria2 input file (<album>.aria2.txt), download nothing");
  app.add_flag("--referer", o.referer, "Send the page address as Referer with each picture");
  app.add_flag("--fix-format", o.fixFormat, "Give each picture the extension of its real type");
  app.add_flag("--fix-order", o.fixOrder, "Stamp the pictures' times in list order");
  app.add_flag("--source-names", o.sourceNames,
               "Write the picture numbers to <album>.txt in the album folder");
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
  if (!o.listTypes && o.url.empty()) {
    std::cerr << "tarnwick-cli: a page address is required (see --help)\n";
    result.exitCode = kExitUsage;
    return result;
  }
  result.run = true;
  return result;
}

}  // namespace tarnwick
