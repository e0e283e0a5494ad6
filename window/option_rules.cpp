/*
 * Turns menu commands and dialog texts into changes of AppSettings and AppConfig, and those
 * records back into check marks, box texts and radio buttons. The two toggle functions write their
 * file themselves, while the Apply functions change only the record in memory and leave saving to
 * the caller. Text from the dialogs arrives as UTF-16; numbers pass through ReadSignedNumber, and
 * the daemon texts are kept as UTF-8. Nothing is held between calls, so each result depends on the
 * arguments alone.
 */
#include "window/option_rules.h"

#include <limits>
#include <string_view>
#include <vector>

#include "text/text_toolkit.h"
#include "text/unicode.h"
#include "window/menu_ids.h"

namespace tarnwick {

namespace {

// std::to_string gives ASCII digits only, so copying each char into a char16_t is already a
// correct conversion.
std::u16string DecimalText(uint16_t value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

}  // namespace

// The 0 for other commands doubles as the "no option" signal that CheckMarkFor and ToggleOption
// test, so a real option must never have the value 0.
uint16_t OptionBitForCommand(int commandId) {
  switch (commandId) {
    case menu::kFixFormat:
      return OPT_FIX_FORMAT;
    case menu::kFixOrder:
      return OPT_FIX_ORDER;
    case menu::kSourceNameFile:
      return OPT_SOURCE_NAME_FILE;
    case menu::kThunderOnly:
      return OPT_THUNDER_ONLY;
    case menu::kOpenFolder:
      return OPT_OPEN_FOLDER;
    default:
      return 0;
  }
}

// The AppConfig items are compared first, and whatever is left is looked up as an option bit. The
// answer nullopt differs from false: false clears a mark, nullopt means the item has none.
std::optional<bool> CheckMarkFor(const AppSettings& settings, const AppConfig& config,
                                 int commandId) {
  if (commandId == menu::kAria2Only) {
    return config.aria2Only;
  }
  if (commandId == menu::kSendReferer) {
    return config.sendReferer;
  }
  if (commandId == menu::kSkipExisting) {
    return config.skipExisting;
  }
  if (commandId == menu::kSkipDownloaded) {
    return config.archive;
  }
  if (commandId == menu::kRpcHandoff) {
    // ToggleConfigOption negates this same expression, so the two must change together or a click
    // would no longer flip what the user sees.
    return config.rpcEnabled && !config.rpcDaemons.empty();
  }
  if (commandId == menu::kKeepNonPictures) {
    return config.keepNonPictures;
  }
  const uint16_t bit = OptionBitForCommand(commandId);
  if (bit == 0) {
    return std::nullopt;
  }
  return (settings.options & bit) != 0;
}

bool ToggleOption(AppSettings& settings, int commandId, const std::u16string& workingFolder) {
  const uint16_t bit = OptionBitForCommand(commandId);
  if (bit == 0) {
    return false;
  }
  // XOR flips this one bit and keeps the others; the cast is needed because the operands are
  // promoted to int.
  settings.options = static_cast<uint16_t>(settings.options ^ bit);
  SaveSettings(settings, workingFolder);
  return true;
}

bool ToggleConfigOption(AppConfig& config, int commandId, const std::u16string& workingFolder) {
  if (commandId == menu::kAria2Only) {
    config.aria2Only = !config.aria2Only;
  } else if (commandId == menu::kSendReferer) {
    config.sendReferer = !config.sendReferer;
  } else if (commandId == menu::kSkipExisting) {
    config.skipExisting = !config.skipExisting;
  } else if (commandId == menu::kSkipDownloaded) {
    config.archive = !config.archive;
  } else if (commandId == menu::kRpcHandoff) {
    // The mark shows rpcEnabled with daemons named; with none it stays off (the item is
    // disabled then).
    config.rpcEnabled = !(config.rpcEnabled && !config.rpcDaemons.empty());
  } else if (commandId == menu::kKeepNonPictures) {
    config.keepNonPictures = !config.keepNonPictures;
  } else {
    return false;
  }
  // Reached only after one of the branches above changed a field, so an unknown command never
  // writes the file.
  SaveAppConfig(config, workingFolder);
  return true;
}

DownloadParamTexts DownloadParamsForDialog(const AppSettings& settings) {
  return {DecimalText(settings.threadCount), DecimalText(settings.timeoutSec),
          DecimalText(settings.minSizeK), DecimalText(settings.maxSizeK)};
}

// Digits gather in 64 bits so that the range can be tested before narrowing. "12ab" reads as 12,
// "-" and "abc" as 0.
int32_t ReadSignedNumber(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && IsWhiteSpace(text[i])) {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
    negative = text[i] == u'-';
    ++i;
  }
  int64_t value = 0;
  bool anyDigit = false;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    anyDigit = true;
    value = value * 10 + (text[i] - u'0');
    // Tested after each digit, which keeps value far from overflowing 64 bits however long the
    // text is. The limit is one above the 32-bit maximum because 2147483648 is still valid after a
    // minus sign.
    if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) {
      return 0;
    }
  }
  if (!anyDigit) {
    return 0;
  }
  value = negative ? -value : value;
  // Catches the one value the loop lets through without being valid: 2147483648 with no minus
  // sign.
  if (value > std::numeric_limits<int32_t>::max()) {
    return 0;
  }
  return static_cast<int32_t>(value);
}

// The settings are overwritten before the check, so after an error text they already hold the
// rejected numbers; a caller that wants the old ones back must keep a copy.
std::u16string ApplyDownloadParams(AppSettings& settings, const DownloadParamTexts& texts) {
  const auto cut = [](std::u16string_view text) {
    // Going through uint32_t keeps the low 16 bits: 65537 becomes 1 and -1 becomes 65535. The
    // range check below sees these cut values, not the typed ones.
    return static_cast<uint16_t>(static_cast<uint32_t>(ReadSignedNumber(text)));
  };
  settings.threadCount = cut(texts.threadCount);
  settings.timeoutSec = cut(texts.timeoutSec);
  settings.minSizeK = cut(texts.minSizeK);
  settings.maxSizeK = cut(texts.maxSizeK);
  if (settings.threadCount >= 1 && settings.threadCount <= 15 && settings.timeoutSec >= 10) {
    return {};
  }
  return kParamErrorMessage;
}

int NameModeRadio(int nameMode) {
  switch (nameMode) {
    case 0:
      return file_name_settings::kNameBySequence;
    case 1:
      return file_name_settings::kNameBySequenceAlt;
    case 2:
      return file_name_settings::kNameByAddress;
    default:
      return 0;
  }
}

int AlbumModeRadio(int albumMode) {
  switch (albumMode) {
    case 0:
      return file_name_settings::kAlbumByName;
    case 1:
      return file_name_settings::kAlbumNone;
    default:
      return 0;
  }
}

// The inverse of NameModeRadio. Unknown IDs give -1 rather than 0, since 0 is itself a valid mode.
int NameModeOfRadio(int radioId) {
  switch (radioId) {
    case file_name_settings::kNameBySequence:
      return 0;
    case file_name_settings::kNameBySequenceAlt:
      return 1;
    case file_name_settings::kNameByAddress:
      return 2;
    default:
      return -1;
  }
}

int AlbumModeOfRadio(int radioId) {
  switch (radioId) {
    case file_name_settings::kAlbumByName:
      return 0;
    case file_name_settings::kAlbumNone:
      return 1;
    default:
      return -1;
  }
}

// Joins the addresses with line feeds, which ApplyDaemonSettings accepts as separators, so an
// unedited list can be read back.
DaemonSettingsTexts DaemonSettingsForDialog(const AppConfig& config) {
  DaemonSettingsTexts texts;
  for (const std::string& daemon : config.rpcDaemons) {
    texts.daemons += (texts.daemons.empty() ? u"" : u"\n") + FromUtf8(daemon);
  }
  texts.secretSet = !config.rpcSecret.empty();
  texts.folderMap = FromUtf8(config.rpcDir);
  texts.insecure = config.rpcInsecure;
  return texts;
}

// Everything is parsed and checked in local variables first; config is touched only after the last
// return of an error text, which is what keeps it unchanged on failure.
std::u16string ApplyDaemonSettings(AppConfig& config, const DaemonSettingsInput& input) {
  std::string list = ToUtf8(input.daemons);
  for (char& c : list) {
    // Leaves the comma as the one separator in the list. Working byte by byte is fine in UTF-8, as
    // bytes of multi-byte characters never equal these ASCII ones.
    c = c == '\n' || c == '\r' || c == ' ' || c == '\t' ? ',' : c;
  }
  std::vector<std::string> daemons;
  AddRpcDaemons(list, daemons);
  for (const std::string& daemon : daemons) {
    const std::string_view address = daemon;
    const size_t scheme = address.starts_with("http://")    ? 7
                          : address.starts_with("https://") ? 8
                                                            : 0;
    if (scheme == 0 || address.size() == scheme || address[scheme] == '/') {
      return u"aria2 守护进程的地址须以 http:// 或 https:// 开头并有主机名：" + FromUtf8(daemon);
    }
  }
  const std::string folderMap = ToUtf8(input.folderMap);
  if (!folderMap.empty()) {
    const size_t equals = folderMap.find('=');
    // The first "=" splits the mapping. For "/a=/b" it is at index 2 and index 3 must be a slash.
    // The size test has to come before that index is read, so "/a=" is refused without reading
    // past the text.
    if (equals == std::string::npos || folderMap.front() != '/' || equals + 1 >= folderMap.size() ||
        folderMap[equals + 1] != '/') {
      return u"文件夹对应须写成 /本机文件夹=/守护进程的文件夹：" + input.folderMap;
    }
  }
  // Must run before the move below, while config still holds the old list. Confirming the dialog
  // with the same addresses leaves a switched-off handoff off, for instance when only the secret
  // is changed.
  if (!daemons.empty() && daemons != config.rpcDaemons) {
    config.rpcEnabled = true;
  }
  config.rpcDaemons = std::move(daemons);
  // Clearing wins when a new secret was typed as well.
  if (input.clearSecret) {
    config.rpcSecret.clear();
  } else if (!input.newSecret.empty()) {
    config.rpcSecret = ToUtf8(input.newSecret);
  }
  config.rpcDir = folderMap;
  config.rpcInsecure = input.insecure;
  return {};
}

}  // namespace tarnwick
