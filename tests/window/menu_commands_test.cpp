/*
 * Checks the decisions behind the menu: which action a command leads to, with what text, and
 * whether its item is enabled. The functions take the command, the configuration and, for the
 * address items, an optional path of the shipped usage page, and return a decision for the caller
 * to carry out, so no window is needed. An address comes from the configuration first and from the
 * shipped page next; with neither, the item is disabled and does nothing.
 */
#include "window/menu_commands.h"

#include <gtest/gtest.h>

#include "text/unicode.h"
#include "window/menu_ids.h"

namespace tarnwick {
namespace {

TEST(MenuCommands, EachCommandHasItsAction) {
  AppConfig config;
  config.feedbackUrl = "mailto:team@example.org";
  config.enquiryUrl = "https://example.org/ask";
  config.usageUrl = "https://example.org/使用说明.html";
  config.homeUrl = "https://example.org/login";
  // The text carries what the action works on: an address to open or a message to show. Actions
  // that need no such text, and commands that do nothing, must leave it empty.
  const struct {
    int command;
    MenuAction action;
    std::u16string text;
  } cases[] = {
      {menu::kFeedback, MenuAction::kOpenAddress, u"mailto:team@example.org"},
      {menu::kEnquiry, MenuAction::kOpenAddress, u"https://example.org/ask"},
      {menu::kUsage, MenuAction::kOpenAddress, u"https://example.org/使用说明.html"},
      {menu::kCustomFeatures, MenuAction::kShowMessage, kDefaultCustomFeaturesText},
      {menu::kVersionInfo, MenuAction::kAboutDialog, u""},
      {menu::kDownloadParams, MenuAction::kDownloadSettings, u""},
      {menu::kFileNameSettings, MenuAction::kFileNameSettings, u""},
      {menu::kCustomLogin, MenuAction::kLoginBrowser, u"https://example.org/login"},
      {menu::kFixOrder, MenuAction::kToggleOption, u""},
      {menu::kFixFormat, MenuAction::kToggleOption, u""},
      {menu::kThunderOnly, MenuAction::kToggleOption, u""},
      {menu::kSourceNameFile, MenuAction::kToggleOption, u""},
      {menu::kOpenFolder, MenuAction::kToggleOption, u""},
      {menu::kAria2Only, MenuAction::kToggleOption, u""},
      {menu::kSendReferer, MenuAction::kToggleOption, u""},
      {menu::kSkipExisting, MenuAction::kToggleOption, u""},
      {menu::kKeepNonPictures, MenuAction::kToggleOption, u""},
      {menu::kImportDownloadFile, MenuAction::kNothing, u""},
      {menu::kExportDownloadFile, MenuAction::kNothing, u""},
      {menu::kExportThunderList, MenuAction::kNothing, u""},
      {menu::kSpacer, MenuAction::kNothing, u""},
      {32776, MenuAction::kNothing, u""},
  };
  for (const auto& c : cases) {
    const MenuDecision decision = DecideMenuCommand(c.command, config);
    EXPECT_EQ(decision.action, c.action) << c.command;
    EXPECT_EQ(decision.text, c.text) << c.command;
  }
  // A text in the configuration replaces the built-in one, so the item shows a message either way.
  config.customFeaturesText = "请写信给我们";
  EXPECT_EQ(DecideMenuCommand(menu::kCustomFeatures, config).text, u"请写信给我们");
}

TEST(MenuCommands, AddressItemsWithoutAnAddressAreDisabledAndDoNothing) {
  AppConfig config;
  // One address item gets an address and the other two stay without, so the same rule is seen from
  // both sides.
  config.enquiryUrl = "https://example.org/ask";
  const std::pair<int, bool> cases[] = {{menu::kFeedback, false},
                                        {menu::kEnquiry, true},
                                        {menu::kUsage, false},
                                        {menu::kImportDownloadFile, false},
                                        {menu::kExportDownloadFile, false},
                                        {menu::kExportThunderList, false},
                                        {menu::kSpacer, false},
                                        {menu::kCustomFeatures, true},
                                        {menu::kVersionInfo, true},
                                        {menu::kCustomLogin, true},
                                        {menu::kFixFormat, true},
                                        {menu::kDownloadParams, true}};
  for (const auto& [command, enabled] : cases) {
    EXPECT_EQ(MenuItemEnabled(command, config), enabled) << command;
  }
  // The decision agrees with the disabled state: a command that arrives all the same opens
  // nothing.
  EXPECT_EQ(DecideMenuCommand(menu::kFeedback, config).action, MenuAction::kNothing);
  EXPECT_EQ(DecideMenuCommand(menu::kUsage, config).action, MenuAction::kNothing);
}

// "使用说明" opens the usage page that comes with the program unless tarnwick.ini names another.
TEST(MenuCommands, UsageOpensTheShippedPageWhenNoAddressIsConfigured) {
  AppConfig config;
  // The path has a space, Chinese characters, # and %, which cannot stand as they are in a file
  // address.
  const std::u16string page = u"/opt/my tools/share/tarnwick/使用#1%.html";
  // The slashes stay, while the space becomes %20, # becomes %23 and % becomes %25; the Chinese
  // characters are written as their UTF-8 bytes. Left as it is, # would begin a fragment and cut
  // the file name short.
  const std::u16string address =
      u"file:///opt/my%20tools/share/tarnwick/%E4%BD%BF%E7%94%A8%231%25.html";
  EXPECT_TRUE(MenuItemEnabled(menu::kUsage, config, page));
  MenuDecision decision = DecideMenuCommand(menu::kUsage, config, page);
  EXPECT_EQ(decision.action, MenuAction::kOpenAddress);
  EXPECT_EQ(decision.text, address);
  // "软件咨询" and "问题反馈" without an address of their own open it too; with one, theirs.
  for (const int item : {menu::kFeedback, menu::kEnquiry}) {
    EXPECT_TRUE(MenuItemEnabled(item, config, page)) << item;
    EXPECT_EQ(DecideMenuCommand(item, config, page).text, address) << item;
  }
  // Giving one item its own address must not affect the other, which keeps opening the shipped
  // page.
  config.feedbackUrl = "mailto:team@example.org";
  EXPECT_EQ(DecideMenuCommand(menu::kFeedback, config, page).text, u"mailto:team@example.org");
  EXPECT_EQ(DecideMenuCommand(menu::kEnquiry, config, page).text, address);

  // The configured address wins even though the page path is still passed in.
  config.usageUrl = "https://example.org/help.html";
  decision = DecideMenuCommand(menu::kUsage, config, page);
  EXPECT_EQ(decision.text, u"https://example.org/help.html");
}

TEST(MenuCommands, SystemCommandsSixteenToThirtyOneOpenAbout) {
  // Runs past both ends of the range, so 15 and 32 are covered as well as the accepted 16 to 31.
  for (int id = 0; id < 64; ++id) {
    EXPECT_EQ(SystemCommandOpensAbout(id), id >= 16 && id <= 31) << id;
  }
  EXPECT_FALSE(SystemCommandOpensAbout(0xF010));  // SC_SIZE and the like
}

}  // namespace
}  // namespace tarnwick
