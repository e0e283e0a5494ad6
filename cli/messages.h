#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// The languages tarnwick-cli speaks. Its texts are written in Chinese, as the window shows them
// (the job's texts and the program's own alike); English is the translation the catalogue
// "tarnwick-cli" holds (po/en.po).
enum class MessageLanguage : unsigned char { kChinese, kEnglish };

// The language of the user's locale: the first of LC_ALL, LC_MESSAGES and LANG that is set and
// not empty (each may be null). Chinese for a Chinese locale ("zh", "zh_CN.UTF-8", "zh_TW") and
// when none names a language ("C", "POSIX", "C.UTF-8" or nothing at all); English otherwise.
MessageLanguage ChooseMessageLanguage(const char* lcAll, const char* lcMessages, const char* lang);

// Sets up the catalogue for language: for English, "<localeDir>/en/LC_MESSAGES/tarnwick-cli.mo"
// is used whether or not the system has the user's locale (the message locale becomes C.UTF-8
// when the user's is not there, and LANGUAGE "en"), and the texts come out in UTF-8; Chinese
// changes nothing. Call once, from main, before any other thread starts.
void SetUpMessages(MessageLanguage language, const std::string& localeDir);

// The folder of the catalogues for this program: "share/locale" beside the program's own
// folder when it holds them (the build tree, an installation), else the installed one.
std::string MessageCatalogueFolder();

// The program's own text in the user's language.
std::string Tr(const char* text);
// Tr of a format with "%s" (or "%1$s", "%2$s", ...), each filled with the next (or the
// numbered) argument.
std::string TrFormat(const char* format, const std::vector<std::string>& arguments);
// Fills a translated format as TrFormat does.
std::string FillFormat(std::string_view format, const std::vector<std::string>& arguments);

// A text of the job's (written in Chinese, as the window shows it) in the user's language: the
// catalogue's translation of the whole text, else of the first known pattern it fits (the parts
// it fills translated the same way), else the text as it is.
std::u16string Translated(std::u16string_view text);

}  // namespace tarnwick
