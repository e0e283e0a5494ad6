/*
 * Works out what a menu command leads to and whether its item can be chosen, from the command ID,
 * the configuration and the usage page. DecideMenuCommand and MenuItemEnabled both ask AddressOf
 * first, so an address item is enabled exactly when choosing it would open something. Nothing is
 * changed here: the caller carries out the returned MenuDecision.
 */
#include "window/menu_commands.h"

#include <optional>
#include <utility>

#include "text/ascii.h"
#include "text/unicode.h"
#include "window/menu_ids.h"
#include "window/option_rules.h"

namespace tarnwick {
namespace {

// The address of an item that opens one (empty when it has none); nothing for other items.
std::optional<std::u16string> AddressOf(int commandId, const AppConfig& config,
                                        std::u16string_view usagePage) {
  switch (commandId) {
    // Without an address of their own, questions and feedback go to the usage page, which the
    // status line's notice points at too.
    case menu::kFeedback:
      if (!config.feedbackUrl.empty()) {
        return FromUtf8(config.feedbackUrl);
      }
      return AddressOf(menu::kUsage, config, usagePage);
    case menu::kEnquiry:
      if (!config.enquiryUrl.empty()) {
        return FromUtf8(config.enquiryUrl);
      }
      return AddressOf(menu::kUsage, config, usagePage);
    case menu::kUsage:
      // A configured address wins over the shipped page. With neither, the result is an empty
      // string, not nullopt: still an address item, but with nothing to open.
      if (config.usageUrl.empty() && !usagePage.empty()) {
        return FileAddress(usagePage);
      }
      return FromUtf8(config.usageUrl);
    default:
      return std::nullopt;
  }
}

}  // namespace

std::u16string FileAddress(std::u16string_view path) {
  static constexpr ByteSet kKeptBytes = ByteSet::Range('a', 'z') | ByteSet::Range('A', 'Z') |
                                        ByteSet::Range('0', '9') | ByteSet::Of("-._~/");
  return u"file://" + FromUtf8(PercentEncode(ToUtf8(path), ~kKeptBytes));
}

MenuDecision DecideMenuCommand(int commandId, const AppConfig& config,
                               std::u16string_view usagePage) {
  if (std::optional<std::u16string> address = AddressOf(commandId, config, usagePage)) {
    // Ends here with the default decision, so an address item never reaches the switch below.
    if (address->empty()) {
      return {};
    }
    return {MenuAction::kOpenAddress, std::move(*address)};
  }
  // Only whether a mark exists counts, not its state, so default settings can stand in for the
  // real ones.
  if (CheckMarkFor(AppSettings{}, config, commandId).has_value()) {  // an item with a check mark
    return {MenuAction::kToggleOption, {}};
  }
  switch (commandId) {
    case menu::kCustomFeatures:
      return {MenuAction::kShowMessage, config.customFeaturesText.empty()
                                            ? std::u16string(kDefaultCustomFeaturesText)
                                            : FromUtf8(config.customFeaturesText)};
    case menu::kVersionInfo:
      return {MenuAction::kAboutDialog, {}};
    case menu::kDownloadParams:
      return {MenuAction::kDownloadSettings, {}};
    case menu::kFileNameSettings:
      return {MenuAction::kFileNameSettings, {}};
    case menu::kRpcSettings:
      return {MenuAction::kDaemonSettings, {}};
    case menu::kCustomLogin:
      return {MenuAction::kLoginBrowser, FromUtf8(config.homeUrl)};
    default:
      return {};
  }
}

bool MenuItemEnabled(int commandId, const AppConfig& config, std::u16string_view usagePage) {
  if (const std::optional<std::u16string> address = AddressOf(commandId, config, usagePage)) {
    return !address->empty();
  }
  switch (commandId) {
    case menu::kSpacer:
    case menu::kImportDownloadFile:
    case menu::kExportDownloadFile:
    case menu::kExportThunderList:
      return false;
    case menu::kRpcHandoff:
      // Handing over needs at least one configured daemon.
      return !config.rpcDaemons.empty();
    default:
      return true;
  }
}

bool SystemCommandOpensAbout(int commandId) {
  // The low four bits are ignored: 0x23 and 0x20 both compare as 0x20. kSystemAbout must have
  // these bits clear, or no ID could match it.
  return (commandId & ~0xF) == menu::kSystemAbout;
}

}  // namespace tarnwick
