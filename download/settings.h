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

}  // namespace tarnwick
