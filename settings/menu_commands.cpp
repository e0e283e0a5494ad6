/*
 * Turns a menu command id into a decision for the caller to carry out, and tells which items are
 * enabled. Both questions look for a configured address first and go on to their own cases when
 * the id has none, so an item with an empty address is disabled and also yields the default
 * MenuDecision. Nothing here keeps state or changes the configuration.
 */
#include "settings/menu_commands.h"

#include "settings/menu_ids.h"
#include "settings/option_rules.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

// The configured address of an item that opens one; nullptr for other items.
const std::string* AddressOf(int commandId, const AppConfig& config) {
  switch (commandId) {
    case menu::kFeedback:
      return &config.feedbackUrl;
    case menu::kEnquiry:
      return &config.enquiryUrl;
    case menu::kUsage:
      return &config.usageUrl;
    default:
      return nullptr;
  }
}

}  // namespace

MenuDecision DecideMenuCommand(int commandId, const AppConfig& config) {
  if (const std::string* address = AddressOf(commandId, config)) {
    if (address->empty()) {
      return {};
    }
    return {MenuAction::kOpenAddress, FromUtf8(*address)};
  }
  // Default settings do here, since just the presence of a check mark counts, not whether it is
  // set.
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
    case menu::kCustomLogin:
      return {MenuAction::kLoginBrowser, FromUtf8(config.homeUrl)};
    default:
      return {};
  }
}

bool MenuItemEnabled(int commandId, const AppConfig& config) {
  if (const std::string* address = AddressOf(commandId, config)) {
    return !address->empty();
  }
  switch (commandId) {
    case menu::kSpacer:
    case menu::kImportDownloadFile:
    case menu::kExportDownloadFile:
    case menu::kExportThunderList:
      return false;
    default:
      return true;
  }
}

bool SystemCommandOpensAbout(int commandId) {
  // Clears the low four bits before comparing: 0x1237 and 0x123F both become 0x1230, so sixteen
  // neighbouring ids give one answer.
  return (commandId & ~0xF) == menu::kSystemAbout;
}

}  // namespace tarnwick
