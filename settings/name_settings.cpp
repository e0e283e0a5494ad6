/*
 * Carries the six name texts and two modes between the stored AppSettings and the dialog's input
 * form. Reading out turns the fixed fields into strings; writing back checks both modes, shortens
 * each text and then fills the fields, so a refused input leaves the settings untouched.
 */
#include "settings/name_settings.h"

#include <string_view>

namespace tarnwick {
namespace {

// Cut to kDialogTextLimit units, never between the two halves of a surrogate pair.
std::u16string_view DialogText(std::u16string_view text) {
  if (text.size() <= kDialogTextLimit) {
    return text;
  }
  size_t count = kDialogTextLimit;
  const char16_t last = text[count - 1];
  // With 200 units given, the last kept one is text[197]; if that is a high surrogate its partner
  // would be cut off, so 197 units are kept instead of 198.
  if (last >= 0xD800 && last <= 0xDBFF) {
    --count;
  }
  return text.substr(0, count);
}

}  // namespace

NameSettingsInput NameSettingsForDialog(const AppSettings& settings) {
  NameSettingsInput input;
  input.namePrefix = FieldText(settings.namePrefix);
  input.nameSuffix = FieldText(settings.nameSuffix);
  input.nameFind = FieldText(settings.nameFind);
  input.nameReplace = FieldText(settings.nameReplace);
  input.albumPrefix = FieldText(settings.albumPrefix);
  input.albumSuffix = FieldText(settings.albumSuffix);
  input.nameMode = settings.nameMode;
  input.albumMode = settings.albumMode;
  return input;
}

bool ApplyNameSettings(AppSettings& settings, const NameSettingsInput& input) {
  // Must come before the first store, and guards the narrowing to uint8_t below, where 256 would
  // turn into 0.
  if (input.nameMode < 0 || input.nameMode > 2 || input.albumMode < 0 || input.albumMode > 1) {
    return false;
  }
  SetFieldText(settings.namePrefix, DialogText(input.namePrefix));
  SetFieldText(settings.nameSuffix, DialogText(input.nameSuffix));
  SetFieldText(settings.nameFind, DialogText(input.nameFind));
  SetFieldText(settings.nameReplace, DialogText(input.nameReplace));
  SetFieldText(settings.albumPrefix, DialogText(input.albumPrefix));
  SetFieldText(settings.albumSuffix, DialogText(input.albumSuffix));
  settings.nameMode = static_cast<uint8_t>(input.nameMode);
  settings.albumMode = static_cast<uint8_t>(input.albumMode);
  return true;
}

}  // namespace tarnwick
