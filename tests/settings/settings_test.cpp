#include "settings/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "tests/support/scratch_mount.h"
#include "tests/support/temp_dir.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

uint16_t U16At(const std::string& bytes, size_t offset) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[offset]) |
                               (static_cast<uint8_t>(bytes[offset + 1]) << 8));
}

std::u16string Folder(const TempDir& dir) {
  return FromUtf8(dir.Slashed());
}

TEST(SettingsFile, MissingFileGivesDefaultsAndIsWrittenBack) {
  TempDir dir;
  const AppSettings settings = LoadSettings(Folder(dir));
  EXPECT_EQ(settings.threadCount, 5);
  EXPECT_EQ(settings.timeoutSec, 30);
  const std::string bytes = ReadFileBytes(dir.path() / "soft.dat");
  ASSERT_EQ(bytes.size(), 2412u);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char expected = i == 4 ? 5 : i == 6 ? 30 : 0;
    ASSERT_EQ(bytes[i], expected) << "offset " << i;
  }
}

// Reading alone corrects the record as loading does but writes nothing: no file where there was
// none, the stored bytes left as they were.
TEST(SettingsFile, ReadingCorrectsWithoutWriting) {
  TempDir dir;
  const AppSettings missing = ReadSettings(Folder(dir));
  EXPECT_EQ(missing.threadCount, 5);
  EXPECT_EQ(missing.timeoutSec, 30);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "soft.dat"));

  AppSettings stored;
  stored.threadCount = 0;
  stored.timeoutSec = 9;
  stored.maxSizeK = 12;
  const std::string bytes = SettingsToBytes(stored);
  WriteFileBytes(dir.path() / "soft.dat", bytes);
  const AppSettings read = ReadSettings(Folder(dir));
  EXPECT_EQ(read.threadCount, 5);
  EXPECT_EQ(read.timeoutSec, 30);
  EXPECT_EQ(read.maxSizeK, 12);
  EXPECT_EQ(ReadFileBytes(dir.path() / "soft.dat"), bytes);
  EXPECT_EQ(SettingsToBytes(read), SettingsToBytes(LoadSettings(Folder(dir))));
}

TEST(SettingsFile, OutOfRangeValuesAreCorrectedAndRewrittenKeepingTheRest) {
  TempDir dir;
  AppSettings stored;
  stored.threadCount = 20;
  stored.timeoutSec = 5;
  stored.maxSizeK = 777;
  SetFieldText(stored.albumSuffix, u"尾");
  stored.options = OPT_FIX_ORDER | OPT_OPEN_FOLDER;
  WriteFileBytes(dir.path() / "soft.dat", SettingsToBytes(stored));

  const AppSettings loaded = LoadSettings(Folder(dir));
  EXPECT_EQ(loaded.threadCount, 5);
  EXPECT_EQ(loaded.timeoutSec, 30);
  const std::string bytes = ReadFileBytes(dir.path() / "soft.dat");
  EXPECT_EQ(U16At(bytes, 4), 5);
  EXPECT_EQ(U16At(bytes, 6), 30);
  EXPECT_EQ(U16At(bytes, 2), 777);
  EXPECT_EQ(FieldText(loaded.albumSuffix), u"尾");
  EXPECT_EQ(loaded.options, OPT_FIX_ORDER | OPT_OPEN_FOLDER);
}

TEST(SettingsFile, ThreadCountEdgesOnLoad) {
  struct Case {
    uint16_t threadCount, timeoutSec, wantThreads, wantTimeout;
  };
  for (const Case& c : {Case{0, 0, 5, 30}, Case{1, 10, 1, 10}, Case{15, 9, 15, 30},
                        Case{16, 65535, 5, 65535}, Case{65535, 10, 5, 10}}) {
    AppSettings settings;
    settings.threadCount = c.threadCount;
    settings.timeoutSec = c.timeoutSec;
    CorrectLoadedSettings(settings);
    EXPECT_EQ(settings.threadCount, c.wantThreads) << c.threadCount;
    EXPECT_EQ(settings.timeoutSec, c.wantTimeout) << c.timeoutSec;
  }
}

TEST(SettingsRecord, EveryFieldSitsAtItsOffsetLittleEndian) {
  AppSettings s;
  s.minSizeK = 0x0102;
  s.maxSizeK = 0x0304;
  s.threadCount = 0x0506;
  s.timeoutSec = 0x0708;
  SetFieldText(s.namePrefix, u"a");
  SetFieldText(s.nameSuffix, u"b");
  SetFieldText(s.nameFind, u"c");
  SetFieldText(s.nameReplace, u"d");
  SetFieldText(s.albumPrefix, u"e");
  SetFieldText(s.albumSuffix, u"\u56fe");
  s.options = 0x1F;
  s.nameMode = 2;
  s.albumMode = 1;
  const std::string bytes = SettingsToBytes(s);
  ASSERT_EQ(bytes.size(), 2412u);
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x02\x01\x04\x03\x06\x05\x08\x07", 8));
  const std::pair<size_t, uint16_t> texts[] = {{8, u'a'},    {408, u'b'},  {808, u'c'},
                                               {1208, u'd'}, {1608, u'e'}, {2008, 0x56fe}};
  for (const auto& [offset, unit] : texts) {
    EXPECT_EQ(U16At(bytes, offset), unit) << offset;
    EXPECT_EQ(U16At(bytes, offset + 2), 0) << offset;
  }
  EXPECT_EQ(U16At(bytes, 2408), 0x1F);
  EXPECT_EQ(bytes[2410], 2);
  EXPECT_EQ(bytes[2411], 1);

  const AppSettings back = SettingsFromBytes(bytes);
  EXPECT_EQ(SettingsToBytes(back), bytes);
}

TEST(SettingsRecord, TextWithoutEndUnitRunsToTheEndOfItsField) {
  std::string bytes(2412, '\0');
  for (size_t i = 0; i < 200; ++i) {
    bytes[408 + 2 * i] = 'x';  // nameSuffix filled, no 0 unit
  }
  bytes[808] = 'y';  // nameFind follows directly
  const AppSettings s = SettingsFromBytes(bytes);
  EXPECT_EQ(FieldText(s.nameSuffix), std::u16string(200, u'x'));
  EXPECT_EQ(FieldText(s.nameFind), u"y");
}

TEST(SettingsRecord, SetFieldTextKeeps199UnitsAndClearsTheRest) {
  SettingsText field;
  field.fill(u'z');
  SetFieldText(field, std::u16string(250, u'q'));
  EXPECT_EQ(FieldText(field), std::u16string(199, u'q'));
  EXPECT_EQ(field[199], u'\0');
  SetFieldText(field, u"ab");
  EXPECT_EQ(FieldText(field), u"ab");
  for (size_t i = 2; i < field.size(); ++i) {
    ASSERT_EQ(field[i], u'\0') << i;
  }
}

// Files of every length around the record size, with random content, load without fault: the
// bytes they have are taken, the rest is 0, the corrections apply and 2412 bytes are written back.
TEST(SettingsFile, AnyLengthAndContentLoads) {
  TempDir dir;
  std::mt19937 random(12345);
  std::string noise(2600, '\0');
  for (char& c : noise) {
    c = static_cast<char>(random() & 0xFF);
  }
  for (size_t length = 0; length <= 2413; ++length) {
    const std::string content = noise.substr(0, length);
    WriteFileBytes(dir.path() / "soft.dat", content);
    AppSettings expected = SettingsFromBytes(content);
    CorrectLoadedSettings(expected);
    const AppSettings loaded = LoadSettings(Folder(dir));
    const std::string written = ReadFileBytes(dir.path() / "soft.dat");
    ASSERT_EQ(written, SettingsToBytes(expected)) << "length " << length;
    ASSERT_EQ(SettingsToBytes(loaded), written) << "length " << length;
    std::string head = content.substr(0, std::min<size_t>(length, 2412));
    head.resize(2412, '\0');
    for (size_t i = 8; i < 2412; ++i) {
      ASSERT_EQ(written[i], head[i]) << "length " << length << " offset " << i;
    }
  }
}

TEST(SettingsFile, SaveReplacesTheFileWholeAndLeavesNoTemporaryFile) {
  TempDir dir;
  WriteFileBytes(dir.path() / "soft.dat", std::string(5000, 'x'));
  AppSettings s;
  s.threadCount = 7;
  ASSERT_TRUE(SaveSettings(s, Folder(dir)));
  EXPECT_EQ(ReadFileBytes(dir.path() / "soft.dat"), SettingsToBytes(s));
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
}

TEST(SettingsFile, UnwritableLocationFailsQuietlyAndKeepsWhatWasThere) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "soft.dat");
  AppSettings s;
  EXPECT_FALSE(SaveSettings(s, Folder(dir)));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "soft.dat"));
  EXPECT_FALSE(SaveSettings(s, FromUtf8(dir.Slashed() + "missing/")));
  // A folder in place of the file reads as no file.
  const AppSettings loaded = LoadSettings(Folder(dir));
  EXPECT_EQ(loaded.threadCount, 5);
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
}

// A full disk: the save fails and the old "soft.dat" is left whole, with no temporary file beside
// it. (Needs a tmpfs of the test's own, so root.)
TEST(SettingsFile, SaveOnAFullDiskFailsAndKeepsTheOldFile) {
  test::ScratchMount disk(64 * 1024);
  if (!disk.Mounted()) {
    GTEST_SKIP() << "mounting a tmpfs needs root";
  }
  const std::u16string folder = FromUtf8(disk.Slashed());
  AppSettings before;
  before.threadCount = 7;
  before.timeoutSec = 40;
  SetFieldText(before.namePrefix, u"old");
  ASSERT_TRUE(SaveSettings(before, folder));
  const std::string stored = ReadFileBytes(disk.path() / "soft.dat");

  disk.Fill();
  AppSettings after = before;
  SetFieldText(after.namePrefix, u"new");
  EXPECT_FALSE(SaveSettings(after, folder));
  EXPECT_EQ(ReadFileBytes(disk.path() / "soft.dat"), stored);
  for (const auto& entry : std::filesystem::directory_iterator(disk.path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "soft.dat" || name == ".fill") << name;
  }
}

}  // namespace
}  // namespace tarnwick
