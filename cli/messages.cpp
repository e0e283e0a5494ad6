#include "cli/messages.h"

#include <libintl.h>
#include <locale.h>
#include <stdlib.h>

#include <filesystem>
#include <string_view>
#include <system_error>

#include "text/unicode.h"

namespace tarnwick {
namespace {

constexpr char kDomain[] = "tarnwick-cli";

// The job's texts that are made of parts (job/, net/, download/): each "%s" stands for a part.
// Their English forms are in the catalogue under these texts. The first that fits is taken, so
// a longer form comes before a shorter one it contains.
constexpr const char* kPatterns[] = {
    "无法读取网页：%s（%s）",
    "网页太大，只读取了前面的部分：%s",
    "网页中的图片超过%s张，只取前%s张：%s",
    "图片已达上限%s张，不再读取后面的网页",
    "无法写入：%s（%s）",
    "无法创建文件夹：%s",
    "服务器 %s内没有响应",
    "%s内收到的数据不足 1 KB",
    "%s内没有收到数据",
    "服务器返回 HTTP %s",
    "小于最小大小 %s",
    "超过最大大小 %s",
    "传输失败：%s",
    "无法写入文件：%s",
    "超过最长传输时间 %s",
    "不是图片（%s）",
    "%s 毫秒",
    "%s 秒",
    "无法读取 Cookie 文件：%s（%s）",
    "无法保存 Cookie 文件：%s（%s）",
    "Cookie 超过上限（每个网站 %s 个，共 %s 个），舍弃了最旧的 %s 个：%s",
    "Cookie 文件中有 %s 行不是可用的 Cookie，保存时原样保留：%s",
    "规则数据库是只读的，不能保存修改：%s",
    "没有这个类型：%s",
    "已有这个名称的类型：%s",
    "无法建立工作文件夹：%s",
    "保存路径：%s",
};

bool gEnglish = false;

std::string TranslatedUtf8(const std::string& text, int depth);

// Whether the catalogue has an English form of text, whole or by a pattern.
bool Translatable(const std::string& text, int depth) {
  return TranslatedUtf8(text, depth) != text;
}

// Splits text by pattern: true, with the parts that stand for its "%s" (none empty), when it
// fits. Each literal between two parts is taken where it first occurs, but the one before the
// last part where the last part then has an English form (a reason after an address that may
// hold the literal itself), else where it first occurs too.
bool Fits(std::string_view pattern, std::string_view text, std::vector<std::string>& parts,
          int depth) {
  std::vector<std::string_view> literals;
  for (size_t start = 0;;) {
    const size_t mark = pattern.find("%s", start);
    literals.push_back(pattern.substr(start, mark - start));
    if (mark == std::string_view::npos) {
      break;
    }
    start = mark + 2;
  }
  const std::string_view first = literals.front();
  const std::string_view last = literals.back();
  if (literals.size() < 2 || !text.starts_with(first) || !text.ends_with(last) ||
      text.size() < first.size() + last.size()) {
    return false;
  }
  parts.clear();
  size_t at = first.size();
  const size_t end = text.size() - last.size();
  for (size_t i = 1; i + 1 < literals.size(); ++i) {
    size_t found = text.find(literals[i], at);
    if (found == std::string_view::npos || found + literals[i].size() > end) {
      return false;
    }
    if (i + 2 == literals.size()) {
      for (size_t later = found; later != std::string_view::npos && later < end;
           later = text.find(literals[i], later + 1)) {
        const std::string tail(
            text.substr(later + literals[i].size(), end - later - literals[i].size()));
        if (!tail.empty() && Translatable(tail, depth + 1)) {
          found = later;
          break;
        }
      }
    }
    parts.emplace_back(text.substr(at, found - at));
    at = found + literals[i].size();
  }
  parts.emplace_back(text.substr(at, end - at));
  for (const std::string& part : parts) {
    if (part.empty()) {
      return false;
    }
  }
  return true;
}

std::string TranslatedUtf8(const std::string& text, int depth) {
  if (text.empty()) {
    return text;  // the catalogue's "" is its header
  }
  // dgettext answers the text it was given when the catalogue has none.
  const char* whole = dgettext(kDomain, text.c_str());
  if (whole != text.c_str() && text != whole) {
    return whole;
  }
  if (depth > 2) {
    return text;
  }
  std::vector<std::string> parts;
  for (const char* pattern : kPatterns) {
    if (Fits(pattern, text, parts, depth)) {
      const char* format = dgettext(kDomain, pattern);
      if (format == pattern) {
        return text;
      }
      for (std::string& part : parts) {
        part = TranslatedUtf8(part, depth + 1);
      }
      return FillFormat(format, parts);
    }
  }
  return text;
}

}  // namespace

MessageLanguage ChooseMessageLanguage(const char* lcAll, const char* lcMessages, const char* lang) {
  std::string_view name;
  for (const char* value : {lcAll, lcMessages, lang}) {
    if (value != nullptr && *value != '\0') {
      name = value;
      break;
    }
  }
  if (name.empty() || name == "C" || name == "POSIX" || name.starts_with("C.") ||
      name.starts_with("zh")) {
    return MessageLanguage::kChinese;
  }
  return MessageLanguage::kEnglish;
}

void SetUpMessages(MessageLanguage language, const std::string& localeDir) {
  gEnglish = language == MessageLanguage::kEnglish;
  if (!gEnglish) {
    return;  // the texts as written; the system's own (strerror) as the locale gives them
  }
  // A catalogue is used only under a message locale other than "C": the user's own need not be
  // installed for it, C.UTF-8 always is. LANGUAGE then names the catalogue.
  const char* locale = setlocale(LC_MESSAGES, "");
  if (locale == nullptr || std::string_view(locale) == "C" || std::string_view(locale) == "POSIX") {
    setlocale(LC_MESSAGES, "C.UTF-8");
  }
  setenv("LANGUAGE", "en", 1);
  bindtextdomain(kDomain, localeDir.c_str());
  bind_textdomain_codeset(kDomain, "UTF-8");
}

std::string MessageCatalogueFolder() {
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    const std::filesystem::path beside = exe.parent_path().parent_path() / "share" / "locale";
    if (std::filesystem::is_directory(beside, error)) {
      return beside.string();
    }
  }
  return TARNWICK_LOCALE_DIR;
}

std::string Tr(const char* text) {
  return gEnglish ? dgettext(kDomain, text) : text;
}

std::string TrFormat(const char* format, const std::vector<std::string>& arguments) {
  return FillFormat(Tr(format), arguments);
}

std::string FillFormat(std::string_view format, const std::vector<std::string>& arguments) {
  std::string text;
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%' || i + 1 >= format.size()) {
      text += format[i];
      continue;
    }
    if (format[i + 1] == '%') {
      text += '%';
      ++i;
      continue;
    }
    size_t index = next;
    size_t at = i + 1;
    if (format[at] >= '1' && format[at] <= '9' && at + 2 < format.size() && format[at + 1] == '$') {
      index = static_cast<size_t>(format[at] - '1');
      at += 2;
    } else {
      ++next;
    }
    if (format[at] != 's') {
      text += format[i];
      continue;
    }
    if (index < arguments.size()) {
      text += arguments[index];
    }
    i = at;
  }
  return text;
}

std::u16string Translated(std::u16string_view text) {
  if (!gEnglish || text.empty()) {
    return std::u16string(text);
  }
  return FromUtf8(TranslatedUtf8(ToUtf8(text), 0));
}

}  // namespace tarnwick
