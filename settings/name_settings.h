#pragma once

#include <cstddef>
#include <string>

#include "settings/settings.h"

// The file names and the album folder of "soft.dat" as the user sets them: in the window's
// file-name dialog (window/option_rules.h has its radio buttons) and with tarnwick-cli's name
// options.
namespace tarnwick {

// The most characters one of the six texts stores.
inline constexpr size_t kDialogTextLimit = 198;

// The six texts and the two modes, as the file-name dialog shows them.
struct NameSettingsInput {
  std::u16string namePrefix;
  std::u16string nameSuffix;
  std::u16string nameFind;
  std::u16string nameReplace;
  std::u16string albumPrefix;
  std::u16string albumSuffix;
  int nameMode = 0;   // 0, 1 or 2
  int albumMode = 0;  // 0 or 1
};

// What the dialog shows on opening.
NameSettingsInput NameSettingsForDialog(const AppSettings& settings);

// The dialog's "确 定" step: stores the six texts (each cut to kDialogTextLimit characters) and
// the two modes. False, nothing stored, when a mode lies outside its group (the dialog stays
// open).
bool ApplyNameSettings(AppSettings& settings, const NameSettingsInput& input);

}  // namespace tarnwick
