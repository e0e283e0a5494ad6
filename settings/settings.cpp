/*
 * Converts the user's settings between AppSettings and a fixed 2412-byte record, and reads and
 * writes that record as a file. A load runs from path to bytes to record to corrections; a save
 * runs the other way without correcting anything. The byte helpers don't check bounds, so both
 * converters first make a buffer of the full record size. ForEachText gives both directions the
 * same text offsets.
 */
#include "settings/settings.h"

#include <algorithm>

#include "text/file_io.h"

namespace tarnwick {

namespace {

constexpr size_t kTextBytes = kSettingsTextUnits * 2;

void PutU16(std::string& out, size_t offset, uint16_t value) {
  out[offset] = static_cast<char>(value & 0xFF);
  out[offset + 1] = static_cast<char>(value >> 8);
}

uint16_t GetU16(const std::string& in, size_t offset) {
  // The casts to uint8_t keep a byte of 0x80 or more from being sign-extended into the other half.
  // Bytes 0x2C 0x01 give 0x2C + 0x100 = 300.
  return static_cast<uint16_t>(static_cast<uint8_t>(in[offset]) |
                               (static_cast<uint8_t>(in[offset + 1]) << 8));
}

void PutText(std::string& out, size_t offset, const SettingsText& field) {
  for (size_t i = 0; i < kSettingsTextUnits; ++i) {
    PutU16(out, offset + 2 * i, static_cast<uint16_t>(field[i]));
  }
}

void GetText(const std::string& in, size_t offset, SettingsText& field) {
  for (size_t i = 0; i < kSettingsTextUnits; ++i) {
    field[i] = static_cast<char16_t>(GetU16(in, offset + 2 * i));
  }
}

// Offsets of the stored record.
constexpr size_t kMinSizeOffset = 0;
constexpr size_t kMaxSizeOffset = 2;
constexpr size_t kThreadCountOffset = 4;
constexpr size_t kTimeoutOffset = 6;
constexpr size_t kFirstTextOffset = 8;
constexpr size_t kOptionsOffset = kFirstTextOffset + 6 * kTextBytes;  // 2408
constexpr size_t kNameModeOffset = kOptionsOffset + 2;
// 2408 + 2 puts nameMode at 2410 and albumMode at 2411, the last byte of the record.
constexpr size_t kAlbumModeOffset = kNameModeOffset + 1;
static_assert(kAlbumModeOffset + 1 == kSettingsFileSize);

// A template so that one list serves const settings when writing and mutable ones when reading;
// changing its order changes the file format.
template <typename Settings, typename Visit>
void ForEachText(Settings& settings, Visit visit) {
  visit(settings.namePrefix, kFirstTextOffset);
  visit(settings.nameSuffix, kFirstTextOffset + kTextBytes);
  visit(settings.nameFind, kFirstTextOffset + 2 * kTextBytes);
  visit(settings.nameReplace, kFirstTextOffset + 3 * kTextBytes);
  visit(settings.albumPrefix, kFirstTextOffset + 4 * kTextBytes);
  visit(settings.albumSuffix, kFirstTextOffset + 5 * kTextBytes);
}

}  // namespace

std::u16string FieldText(const SettingsText& field) {
  // A field without a 0 unit gives all 200 units.
  const auto end = std::find(field.begin(), field.end(), u'\0');
  return std::u16string(field.begin(), end);
}

void SetFieldText(SettingsText& field, std::u16string_view text) {
  // Clearing the whole field first means a shorter text leaves no remains of the old one in the
  // file.
  field.fill(u'\0');
  const size_t count = std::min(text.size(), kSettingsTextUnits - 1);
  std::copy_n(text.begin(), count, field.begin());
}

std::string SettingsToBytes(const AppSettings& settings) {
  std::string out(kSettingsFileSize, '\0');
  PutU16(out, kMinSizeOffset, settings.minSizeK);
  PutU16(out, kMaxSizeOffset, settings.maxSizeK);
  PutU16(out, kThreadCountOffset, settings.threadCount);
  PutU16(out, kTimeoutOffset, settings.timeoutSec);
  ForEachText(settings,
              [&out](const SettingsText& field, size_t offset) { PutText(out, offset, field); });
  PutU16(out, kOptionsOffset, settings.options);
  out[kNameModeOffset] = static_cast<char>(settings.nameMode);
  out[kAlbumModeOffset] = static_cast<char>(settings.albumMode);
  return out;
}

AppSettings SettingsFromBytes(std::string_view bytes) {
  // Zero padding lets a short or empty input pass through the fixed offsets: 8 bytes fill the four
  // numbers and leave texts, options and modes 0.
  std::string in(kSettingsFileSize, '\0');
  std::copy_n(bytes.begin(), std::min(bytes.size(), kSettingsFileSize), in.begin());
  AppSettings settings;
  settings.minSizeK = GetU16(in, kMinSizeOffset);
  settings.maxSizeK = GetU16(in, kMaxSizeOffset);
  settings.threadCount = GetU16(in, kThreadCountOffset);
  settings.timeoutSec = GetU16(in, kTimeoutOffset);
  ForEachText(settings, [&in](SettingsText& field, size_t offset) { GetText(in, offset, field); });
  settings.options = GetU16(in, kOptionsOffset);
  settings.nameMode = static_cast<uint8_t>(in[kNameModeOffset]);
  settings.albumMode = static_cast<uint8_t>(in[kAlbumModeOffset]);
  return settings;
}

void CorrectLoadedSettings(AppSettings& settings) {
  if (settings.threadCount == 0 || settings.threadCount > 15) {
    settings.threadCount = 5;
  }
  if (settings.timeoutSec < 10) {
    settings.timeoutSec = 30;
  }
}

std::u16string SettingsPath(const std::u16string& workingFolder) {
  std::u16string path = workingFolder;
  // An empty folder gets no slash, which would make the path point at the root; the bare file name
  // remains.
  if (!path.empty() && path.back() != u'/') {
    path += u'/';
  }
  return path + kSettingsFileName;
}

AppSettings ReadSettings(const std::u16string& workingFolder) {
  std::string bytes;
  std::string path;
  if (ToFsPath(SettingsPath(workingFolder), path)) {
    // The result is not checked: whatever bytes arrived are decoded, and with none the corrections
    // give threadCount 5 and timeoutSec 30.
    ReadFilePrefix(path, kSettingsFileSize, bytes);
  }
  AppSettings settings = SettingsFromBytes(bytes);
  CorrectLoadedSettings(settings);
  return settings;
}

AppSettings LoadSettings(const std::u16string& workingFolder) {
  AppSettings settings = ReadSettings(workingFolder);
  // A failed write is ignored, so the caller still gets the corrected settings.
  SaveSettings(settings, workingFolder);
  return settings;
}

bool SaveSettings(const AppSettings& settings, const std::u16string& workingFolder) {
  std::string path;
  return ToFsPath(SettingsPath(workingFolder), path) &&
         WriteFileAtomically(path, SettingsToBytes(settings));
}

}  // namespace tarnwick
