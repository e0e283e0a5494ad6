#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick {

inline constexpr uint16_t OPT_FIX_FORMAT = 0x01;
inline constexpr uint16_t OPT_FIX_ORDER = 0x02;
inline constexpr uint16_t OPT_SOURCE_NAME_FILE = 0x04;
inline constexpr uint16_t OPT_THUNDER_ONLY = 0x08;
inline constexpr uint16_t OPT_OPEN_FOLDER = 0x10;

inline constexpr size_t kSettingsFileSize = 2412;
inline constexpr size_t kSettingsTextUnits = 200;

// A 200-unit UTF-16 text field, ended by a 0 unit within the field (or by its end).
using SettingsText = std::array<char16_t, kSettingsTextUnits>;

// The text of a field, up to its first 0 unit.
std::u16string FieldText(const SettingsText& field);
// Stores text (at most 199 units are kept, so the field always ends in a 0 unit).
void SetFieldText(SettingsText& field, std::u16string_view text);

// The user's lasting choices, stored byte for byte in "soft.dat" (2412 bytes, little-endian).
struct AppSettings {
  uint16_t minSizeK = 0;
  uint16_t maxSizeK = 0;
  uint16_t threadCount = 0;
  uint16_t timeoutSec = 0;
  SettingsText namePrefix{};
  SettingsText nameSuffix{};
  SettingsText nameFind{};
  SettingsText nameReplace{};
  SettingsText albumPrefix{};
  SettingsText albumSuffix{};
  uint16_t options = 0;
  uint8_t nameMode = 0;   // 0 and 1: picture number; 2: last part of the address
  uint8_t albumMode = 0;  // 0: folder named after the album; 1: no album name
};

// The settings file in the working folder.
inline constexpr char16_t kSettingsFileName[] = u"soft.dat";

// The record as it is stored: every field at its offset, numbers little-endian, texts as
// UTF-16LE units.
std::string SettingsToBytes(const AppSettings& settings);
// The record from stored bytes: a shorter input leaves the rest 0, a longer one is read only in
// its first kSettingsFileSize bytes. No corrections.
AppSettings SettingsFromBytes(std::string_view bytes);

// The load corrections: threadCount 0 or above 15 becomes 5, timeoutSec below 10 becomes 30.
void CorrectLoadedSettings(AppSettings& settings);

// The path of "soft.dat" in workingFolder (a "/" is put between them when missing).
std::u16string SettingsPath(const std::u16string& workingFolder);

// Reads "soft.dat" of workingFolder (missing or unreadable: all zero) and corrects it, writing
// nothing: at most the record's size, from a regular file only, so that a pipe or a device under
// that name can neither hang the program nor fill its memory. tarnwick-cli reads it so.
AppSettings ReadSettings(const std::u16string& workingFolder);

// ReadSettings, then writes the corrected record back. Called once at start-up on the GUI thread.
AppSettings LoadSettings(const std::u16string& workingFolder);

// Replaces "soft.dat" of workingFolder with the record, atomically (old or new record, never a
// mix). False when it could not be written; the caller may ignore that.
bool SaveSettings(const AppSettings& settings, const std::u16string& workingFolder);

}  // namespace tarnwick
