/*
 * Checks the rules behind the option menu and the settings dialogs, working on plain settings and
 * configuration values with no window. Toggles change one switch and save at once, to soft.dat for
 * the option bits and to tarnwick.ini for the rest. Dialog functions turn stored values into texts
 * and back, and differ in strictness: the download dialog stores even what it rejects, while the
 * name and daemon dialogs check first and store nothing on a refusal. Files go to a temporary
 * folder and are read back to prove the saving.
 */
#include "window/option_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "text/unicode.h"
#include "window/menu_ids.h"

namespace tarnwick {
namespace {

using test::ReadFileBytes;
using test::TempDir;

std::u16string Folder(const TempDir& dir) {
  return FromUtf8(dir.Slashed());
}

TEST(OptionMenu, CheckMarksFollowTheOptionBits) {
  AppSettings settings;
  // 0x0B is 0x01 + 0x02 + 0x08, that is fix format, fix order and the Thunder list. The bits 0x04
  // and 0x10 are clear, so their two items must come out unmarked.
  settings.options = 0x0B;
  AppConfig config;
  // Belongs to the configuration and not to the option bits, so one lookup has to consult both
  // sources.
  config.sendReferer = true;
  const std::pair<int, std::optional<bool>> cases[] = {{menu::kFixFormat, true},
                                                       {menu::kFixOrder, true},
                                                       {menu::kThunderOnly, true},
                                                       {menu::kSourceNameFile, false},
                                                       {menu::kOpenFolder, false},
                                                       {menu::kAria2Only, false},
                                                       {menu::kSendReferer, true},
                                                       {menu::kSkipExisting, false},
                                                       {menu::kKeepNonPictures, false},
                                                       {menu::kSkipDownloaded, false},
                                                       {menu::kFeedback, std::nullopt},
                                                       {menu::kDownloadParams, std::nullopt},
                                                       {12345, std::nullopt}};
  for (const auto& [command, expected] : cases) {
    EXPECT_EQ(CheckMarkFor(settings, config, command), expected) << command;
  }
}

TEST(OptionMenu, ToggleFlipsOneBitAndSavesEachTime) {
  TempDir dir;
  AppSettings settings;
  // Starts with another bit set, to show that a toggle leaves it alone: 0x10 becomes 0x11 and then
  // 0x10 again.
  settings.options = OPT_OPEN_FOLDER;
  ASSERT_TRUE(ToggleOption(settings, menu::kFixFormat, Folder(dir)));
  EXPECT_EQ(settings.options, OPT_OPEN_FOLDER | OPT_FIX_FORMAT);
  // Compares the whole record, so the file must match the settings in memory in more than the
  // toggled bit.
  EXPECT_EQ(ReadFileBytes(dir.path() / "soft.dat"), SettingsToBytes(settings));
  ASSERT_TRUE(ToggleOption(settings, menu::kFixFormat, Folder(dir)));
  EXPECT_EQ(settings.options, OPT_OPEN_FOLDER);
  EXPECT_EQ(ReadFileBytes(dir.path() / "soft.dat"), SettingsToBytes(settings));

  // The numbers are written out instead of using the constants because they are stored in
  // soft.dat: a changed bit would give existing files another meaning.
  const std::pair<int, uint16_t> bits[] = {{menu::kFixFormat, 0x01},
                                           {menu::kFixOrder, 0x02},
                                           {menu::kSourceNameFile, 0x04},
                                           {menu::kThunderOnly, 0x08},
                                           {menu::kOpenFolder, 0x10}};
  for (const auto& [command, bit] : bits) {
    EXPECT_EQ(OptionBitForCommand(command), bit) << command;
  }
}

TEST(OptionMenu, OtherCommandsChangeAndWriteNothing) {
  TempDir dir;
  AppSettings settings;
  // kAria2Only is a toggle too, but one of the configuration, so this function refuses it. A false
  // result means that neither the settings nor the disk were touched.
  for (int command :
       {menu::kFeedback, menu::kDownloadParams, menu::kExportThunderList, menu::kAria2Only}) {
    EXPECT_FALSE(ToggleOption(settings, command, Folder(dir))) << command;
  }
  EXPECT_EQ(settings.options, 0);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "soft.dat"));
}

TEST(OptionMenu, ConfigOptionsToggleAndSaveTheConfigFile) {
  TempDir dir;
  AppConfig config;
  ASSERT_TRUE(ToggleConfigOption(config, menu::kAria2Only, Folder(dir)));
  EXPECT_TRUE(config.aria2Only);
  // Loading from the folder again shows that the switch reached the file and not just the object
  // in memory.
  EXPECT_TRUE(LoadAppConfig(Folder(dir)).aria2Only);
  ASSERT_TRUE(ToggleConfigOption(config, menu::kSendReferer, Folder(dir)));
  EXPECT_TRUE(LoadAppConfig(Folder(dir)).sendReferer);
  ASSERT_TRUE(ToggleConfigOption(config, menu::kSkipExisting, Folder(dir)));
  EXPECT_TRUE(LoadAppConfig(Folder(dir)).skipExisting);
  EXPECT_EQ(CheckMarkFor(AppSettings{}, config, menu::kSkipExisting), true);
  // The second toggle must save the false as well; otherwise the file would keep the earlier true.
  ASSERT_TRUE(ToggleConfigOption(config, menu::kSkipExisting, Folder(dir)));
  EXPECT_FALSE(LoadAppConfig(Folder(dir)).skipExisting);
  ASSERT_TRUE(ToggleConfigOption(config, menu::kKeepNonPictures, Folder(dir)));
  EXPECT_TRUE(LoadAppConfig(Folder(dir)).keepNonPictures);
  EXPECT_EQ(CheckMarkFor(AppSettings{}, config, menu::kKeepNonPictures), true);
  // The counterpart of the refusal above: an option bit is not a configuration switch. A caller
  // can therefore tell from the result which of the two functions a command belongs to.
  EXPECT_FALSE(ToggleConfigOption(config, menu::kFixFormat, Folder(dir)));
}

TEST(DownloadParams, ReadSignedNumberTable) {
  const std::pair<const char*, int32_t> cases[] = {{"12", 12},
                                                   {"  7", 7},
                                                   {"-1", -1},
                                                   {"+3", 3},
                                                   {"12abc", 12},
                                                   {"", 0},
                                                   {"abc", 0},
                                                   {"-", 0},
                                                   {"2147483647", 2147483647},
                                                   {"2147483648", 0},
                                                   {"-2147483648", -2147483647 - 1},
                                                   {"-2147483649", 0},
                                                   {"99999999999999999999", 0},
                                                   {"\u30003", 3}};
  for (const auto& [text, value] : cases) {
    EXPECT_EQ(ReadSignedNumber(FromUtf8(text)), value) << text;
  }
}

TEST(DownloadParams, ValidationAndSixteenBitCut) {
  struct Case {
    const char* threads;
    const char* timeout;
    bool ok;
    uint16_t storedThreads;
    uint16_t storedTimeout;
  };
  // The range check sees the number after it is cut to 16 bits. 65537 threads become 1 and pass,
  // and a timeout of -1 becomes 65535 and passes, while -1 threads become 65535 and fail against
  // the limit of 15. The accepted ranges are 1 to 15 threads and 10 to 65535 seconds.
  const Case cases[] = {
      {"0", "30", false, 0, 30},
      {"16", "30", false, 16, 30},
      {"5", "9", false, 5, 9},
      {"1", "10", true, 1, 10},
      {"15", "65535", true, 15, 65535},
      {"-1", "30", false, 65535, 30},
      {"65537", "30", true, 1, 30},
      {"5", "-1", true, 5, 65535},
      {"", "", false, 0, 0},
      {"3", "x", false, 3, 0},
  };
  for (const Case& c : cases) {
    // Fresh settings for each row, so a stored number cannot come from the row before.
    AppSettings settings;
    const std::u16string message =
        ApplyDownloadParams(settings, {FromUtf8(c.threads), FromUtf8(c.timeout), u"-2", u"70000"});
    EXPECT_EQ(message, c.ok ? u"" : u"参数错误") << c.threads << " / " << c.timeout;
    EXPECT_EQ(settings.threadCount, c.storedThreads) << c.threads;
    EXPECT_EQ(settings.timeoutSec, c.storedTimeout) << c.timeout;
    // The sizes are cut in the same way but not range-checked: -2 becomes 65534 and 70000 becomes
    // 4464. They are stored in the rejected rows too.
    EXPECT_EQ(settings.minSizeK, 65534);
    EXPECT_EQ(settings.maxSizeK, 70000 - 65536);
  }
}

TEST(DownloadParams, DialogShowsTheStoredNumbers) {
  AppSettings settings;
  // The highest 16-bit value must be shown unsigned, as 65535 and not as -1.
  settings.threadCount = 65535;
  settings.timeoutSec = 30;
  settings.minSizeK = 0;
  settings.maxSizeK = 1024;
  const DownloadParamTexts texts = DownloadParamsForDialog(settings);
  EXPECT_EQ(texts.threadCount, u"65535");
  EXPECT_EQ(texts.timeoutSec, u"30");
  EXPECT_EQ(texts.minSizeK, u"0");
  EXPECT_EQ(texts.maxSizeK, u"1024");
}

// A rejected value stays in memory: the file keeps the old record until the next save, and the
// next start corrects it.
TEST(DownloadParams, RejectedValueReachesTheFileWithTheNextToggleAndIsCorrectedAtStart) {
  TempDir dir;
  AppSettings settings = LoadSettings(Folder(dir));
  const std::string before = ReadFileBytes(dir.path() / "soft.dat");
  EXPECT_EQ(ApplyDownloadParams(settings, {u"0", u"30", u"0", u"0"}), u"参数错误");
  EXPECT_EQ(ReadFileBytes(dir.path() / "soft.dat"), before);
  ToggleOption(settings, menu::kFixOrder, Folder(dir));
  // Byte 4 is the low byte of the thread count. The toggle writes the whole record, so the refused
  // 0 goes to disk along with the changed option.
  EXPECT_EQ(ReadFileBytes(dir.path() / "soft.dat")[4], 0);
  EXPECT_EQ(LoadSettings(Folder(dir)).threadCount, 5);
}

TEST(NameSettings, TextsAreCutTo198AndModesStored) {
  AppSettings settings;
  NameSettingsInput input;
  // 250 characters are over the limit and 198, used for the album suffix below, are exactly on it:
  // the first is cut and the second is kept whole.
  input.namePrefix = std::u16string(250, u'p');
  input.nameSuffix = u"?2";
  input.nameFind = u"a|b";
  input.nameReplace = u"c|d";
  input.albumPrefix = u"前";
  input.albumSuffix = std::u16string(198, u's');
  input.nameMode = 2;
  input.albumMode = 1;
  ASSERT_TRUE(ApplyNameSettings(settings, input));
  EXPECT_EQ(FieldText(settings.namePrefix), std::u16string(198, u'p'));
  EXPECT_EQ(FieldText(settings.nameSuffix), u"?2");
  EXPECT_EQ(FieldText(settings.nameFind), u"a|b");
  EXPECT_EQ(FieldText(settings.nameReplace), u"c|d");
  EXPECT_EQ(FieldText(settings.albumPrefix), u"前");
  EXPECT_EQ(FieldText(settings.albumSuffix), std::u16string(198, u's'));
  EXPECT_EQ(settings.nameMode, 2);
  EXPECT_EQ(settings.albumMode, 1);

  // The way back to the dialog shows the stored, already cut text, so the user sees what will be
  // used.
  const NameSettingsInput shown = NameSettingsForDialog(settings);
  EXPECT_EQ(shown.namePrefix, std::u16string(198, u'p'));
  EXPECT_EQ(shown.nameMode, 2);
  EXPECT_EQ(shown.albumMode, 1);
}

TEST(NameSettings, CutNeverSplitsASurrogatePair) {
  AppSettings settings;
  NameSettingsInput input;
  // The emoji takes two UTF-16 units, in places 198 and 199. A plain cut at 198 would keep its
  // first half, so the cut moves back to 197 and the whole character goes, together with the b
  // after it.
  input.namePrefix = std::u16string(197, u'a') + u"\U0001F600" + u"b";
  ASSERT_TRUE(ApplyNameSettings(settings, input));
  EXPECT_EQ(FieldText(settings.namePrefix), std::u16string(197, u'a'));
}

TEST(NameSettings, ModeOutsideItsGroupIsRefusedAndNothingStored) {
  // Name modes run from 0 to 2 and album modes from 0 to 1. Each pair breaks one side by a single
  // step and keeps the other valid.
  for (const auto& [nameMode, albumMode] : {std::pair{3, 0}, {-1, 0}, {0, 2}, {0, -1}}) {
    AppSettings settings;
    NameSettingsInput input;
    input.namePrefix = u"x";
    input.nameMode = nameMode;
    input.albumMode = albumMode;
    EXPECT_FALSE(ApplyNameSettings(settings, input)) << nameMode << "," << albumMode;
    // The prefix was valid in itself, so finding it empty shows that the modes are checked before
    // anything is written.
    EXPECT_EQ(FieldText(settings.namePrefix), u"");
  }
}

TEST(NameSettings, RadioButtonsMapToModes) {
  for (int mode = 0; mode <= 2; ++mode) {
    EXPECT_EQ(NameModeOfRadio(NameModeRadio(mode)), mode);
  }
  for (int mode = 0; mode <= 1; ++mode) {
    EXPECT_EQ(AlbumModeOfRadio(AlbumModeRadio(mode)), mode);
  }
  // The round trips above would also hold with shifted ids, so the control numbers are fixed here.
  // 1019 lies just past the name group and gives -1, which is no mode; a mode without a button
  // gives the id 0.
  EXPECT_EQ(NameModeRadio(0), 1016);
  EXPECT_EQ(NameModeRadio(2), 1018);
  EXPECT_EQ(AlbumModeRadio(1), 1020);
  EXPECT_EQ(NameModeOfRadio(1019), -1);
  EXPECT_EQ(AlbumModeRadio(5), 0);
}

TEST(DaemonSettingsDialogRules, AddressesAndMappingAreCheckedAndTheSecretIsNeverShown) {
  AppConfig config;
  config.rpcSecret = "stored";
  config.rpcEnabled = false;
  const DaemonSettingsTexts shown = DaemonSettingsForDialog(config);
  // The dialog learns that a secret is stored but not what it is, so an empty box has to mean
  // "keep it" when the input comes back.
  EXPECT_TRUE(shown.secretSet);
  EXPECT_TRUE(shown.daemons.empty());

  struct Case {
    std::u16string daemons;
    std::u16string folderMap;
    bool accepted;
  };
  // Addresses may be separated by line ends or commas. They need an http or https scheme and a
  // host, and a folder mapping needs an absolute path before the equals sign and a path after it.
  // An empty list is accepted.
  for (const Case& c : std::vector<Case>{
           {u"http://127.0.0.1:6800/jsonrpc\nhttps://nas.lan:6800/jsonrpc", u"", true},
           {u"http://a/jsonrpc, http://b/jsonrpc", u"/home/me=/srv/pics", true},
           {u"", u"", true},
           {u"127.0.0.1:6800/jsonrpc", u"", false},
           {u"ftp://a/jsonrpc", u"", false},
           {u"http:///jsonrpc", u"", false},
           {u"http://a/jsonrpc", u"home=/srv", false},
           {u"http://a/jsonrpc", u"/home", false},
           {u"http://a/jsonrpc", u"/home=", false},
       }) {
    // A copy for each row, so that a refused row can be checked for having stored nothing.
    AppConfig changed = config;
    DaemonSettingsInput input;
    input.daemons = c.daemons;
    input.folderMap = c.folderMap;
    const std::u16string message = ApplyDaemonSettings(changed, input);
    EXPECT_EQ(message.empty(), c.accepted) << ToUtf8(c.daemons) << " " << ToUtf8(c.folderMap);
    if (!c.accepted) {
      EXPECT_TRUE(changed.rpcDaemons.empty());  // nothing stored
      continue;
    }
    EXPECT_EQ(changed.rpcSecret, "stored");  // an empty box keeps it
    // The hand-off was off at the start, and naming a daemon switches it on. An empty list leaves
    // it off.
    EXPECT_EQ(changed.rpcEnabled, !changed.rpcDaemons.empty());
  }

  DaemonSettingsInput input;
  input.daemons = u"http://a/jsonrpc";
  input.newSecret = u"new";
  ASSERT_TRUE(ApplyDaemonSettings(config, input).empty());
  EXPECT_EQ(config.rpcSecret, "new");
  EXPECT_EQ(config.rpcDaemons, std::vector<std::string>{"http://a/jsonrpc"});
  EXPECT_EQ(DaemonSettingsForDialog(config).daemons, u"http://a/jsonrpc");
  input.newSecret.clear();
  // Clearing needs this flag of its own because an empty box keeps the stored value.
  input.clearSecret = true;
  ASSERT_TRUE(ApplyDaemonSettings(config, input).empty());
  EXPECT_TRUE(config.rpcSecret.empty());
}

TEST(DaemonSettingsDialogRules, HandOffItemIsMarkedOnlyWithDaemonsNamed) {
  TempDir dir;
  AppConfig config;
  // Without a daemon there is nowhere to hand off to, so the item is unmarked. Naming one below is
  // enough to mark it, as the switch itself is on by default.
  EXPECT_EQ(CheckMarkFor(AppSettings{}, config, menu::kRpcHandoff), false);
  config.rpcDaemons = {"http://a/jsonrpc"};
  EXPECT_EQ(CheckMarkFor(AppSettings{}, config, menu::kRpcHandoff), true);
  // The toggle flips and saves just the switch; the daemon list stays, so the next toggle can turn
  // the hand-off on again.
  ASSERT_TRUE(ToggleConfigOption(config, menu::kRpcHandoff, Folder(dir)));
  EXPECT_FALSE(config.rpcEnabled);
  EXPECT_FALSE(LoadAppConfig(Folder(dir)).rpcEnabled);
  ASSERT_TRUE(ToggleConfigOption(config, menu::kRpcHandoff, Folder(dir)));
  EXPECT_TRUE(LoadAppConfig(Folder(dir)).rpcEnabled);
}

}  // namespace
}  // namespace tarnwick
