/*
 * Reads the text of an ini file into an AppConfig and writes an AppConfig back as a whole
 * commented file. Reading has two stages: LineSource hands inih lines that fit its buffer while
 * TakeValue gathers the still escaped values by "section.name", then ParseAppConfig unescapes each
 * known key and converts it over the defaults. Writing goes through WriteValue, which escapes and
 * folds a value so that the reading stages undo it. An escape, a key name or the folding therefore
 * has to change on both sides together. The parsing state lives for one call, so nothing is shared
 * between calls.
 */
#include "settings/app_config.h"

#include <ini.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <map>
#include <utility>
#include <vector>

#include "text/ascii.h"
#include "text/file_io.h"

namespace tarnwick {

namespace {

// inih reads a line into a buffer of this many bytes (its INI_MAX_LINE) and would take the
// rest of a longer line for a line of its own, so long lines never reach it in one piece.
constexpr size_t kIniLineBuffer = 200;
// Bytes of value per line when writing; edge escapes add at most a few bytes.
constexpr size_t kWriteChunk = 150;
// The 16 bytes cover what WriteValue can add to a continuation chunk: 8 of overrun to finish a
// UTF-8 character, 2 of indentation, 1 for an escape at either edge, then the line break and the
// terminating 0.
static_assert(kWriteChunk + 16 < kIniLineBuffer, "a written line must fit inih's line buffer");
// The most of the file that is read.
constexpr size_t kMaxConfigBytes = 1 << 20;

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// A split position in (minPos, maxPos] where neither neighbour is blank and the second part
// does not start as a comment; maxPos when there is none.
size_t SplitPosition(std::string_view s, size_t minPos, size_t maxPos) {
  // Searches backwards so that the first part is as long as possible. s[p] is read from p = maxPos
  // on, so s must be longer than maxPos; both callers split only text that is.
  for (size_t p = maxPos; p > minPos && p > 0; --p) {
    const auto next = static_cast<unsigned char>(s[p]);
    // inih strips blanks at the edges of a line, so a cut beside one would lose it, and it drops a
    // line that starts with ';' or '#' as a comment. The last test refuses a cut in front of a
    // UTF-8 continuation byte, which would divide a character.
    if (IsBlank(s[p - 1]) || IsBlank(s[p]) || s[p] == ';' || s[p] == '#' || (next & 0xC0) == 0x80) {
      continue;
    }
    return p;
  }
  return maxPos;
}

// Feeds the text to inih line by line. A line too long for inih's buffer is cut into a first
// part and indented continuation lines (when it holds a value), or cut short (a comment or a
// section line), so that no part of it is ever read as a line of its own.
struct LineSource {
  std::string_view text;
  size_t pos = 0;
  std::string pending;    // rest of an over-long value line, still to deliver
  bool indented = false;  // the line inih is now handling began with a blank

  // Delivers one line as fgets would, with its line break and a terminating 0, or nullptr once the
  // text is used up. What is left in pending goes out before the next line of the text is touched,
  // so the parts of a value reach inih in order. With size 200, room is 198 bytes.
  char* Next(char* out, size_t size) {
    const size_t room = size - 2;  // content, then "\n" and the terminating 0
    std::string line;
    if (!pending.empty()) {
      // One byte of room goes to the blank put in front, which makes inih take the line as a
      // continuation of the value before it.
      const size_t cut =
          pending.size() <= room - 1 ? pending.size() : SplitPosition(pending, 0, room - 1);
      line = " " + pending.substr(0, cut);
      pending.erase(0, cut);
    } else {
      if (pos >= text.size()) {
        return nullptr;
      }
      size_t end = text.find('\n', pos);
      if (end == std::string_view::npos) {
        end = text.size();
      }
      line = std::string(text.substr(pos, end - pos));
      // For a last line without a line break this lands one past the end of the text, which the
      // test with >= above still takes as the end.
      pos = end + 1;
      if (!line.empty() && line.back() == '\r') {
        line.pop_back();
      }
      if (line.size() > room) {
        line = SplitLongLine(std::move(line), room);
      }
    }
    // Set before inih sees the line: inih calls TakeValue while it handles this line, and
    // TakeValue reads the flag to tell a continuation from a new assignment.
    indented = !line.empty() && IsBlank(line[0]);
    std::memcpy(out, line.data(), line.size());
    out[line.size()] = '\n';
    out[line.size() + 1] = '\0';
    return out;
  }

  // Returns the part of an over-long line to deliver now, at most room bytes, and leaves the rest
  // of a value in pending. Text that carries no value is dropped instead of being kept there.
  std::string SplitLongLine(std::string line, size_t room) {
    const size_t first = line.find_first_not_of(" \t");
    const char lead = first == std::string::npos ? '\0' : line[first];
    if (lead == ';' || lead == '#' || lead == '[') {
      line.resize(room);
      return line;
    }
    size_t valueStart = 0;
    // A line that starts with a blank is itself a continuation and has no name, so its value is
    // taken to begin at 0. Otherwise the value begins after the first '=' or ':', and the cut must
    // fall behind that, or the name would be torn from its separator.
    if (!IsBlank(line[0])) {
      const size_t separator = line.find_first_of("=:");
      if (separator == std::string::npos || separator + 1 >= room) {
        return {};  // no usable name within the buffer: skip the line
      }
      valueStart = separator + 1;
    }
    // An inline comment has to go before the cut. Left in, its tail would be sent as a
    // continuation line, where nothing marks it as a comment, and would be added to the value.
    for (size_t i = valueStart; i + 1 < line.size(); ++i) {
      if (IsBlank(line[i]) && line[i + 1] == ';') {
        line.resize(i);  // an inline comment
        break;
      }
    }
    if (line.size() <= room) {
      return line;
    }
    const size_t cut = SplitPosition(line, valueStart, room);
    pending = line.substr(cut);
    line.resize(cut);
    return line;
  }
};

// The reader callback in the shape of fgets that ini_parse_stream asks for; stream is the
// LineSource given to it.
char* ReadLine(char* str, int num, void* stream) {
  return static_cast<LineSource*>(stream)->Next(str, static_cast<size_t>(num));
}

// What TakeValue collects during one parse. The values stay escaped because a long line may be cut
// in the middle of an escape; only after the parts are joined can Unescape read it.
struct ParseState {
  LineSource* source = nullptr;
  std::map<std::string, std::string> values;  // "section.name" -> raw (escaped) value
  // The key of the latest call, against which an indented line is checked.
  std::string lastKey;
};

// inih's handler, called for each name and value and again, with the same name, for each
// continuation line. Section and name are lowered, so the keys looked up in ParseAppConfig must be
// written in lower case. Returning 1 tells inih that the pair was accepted.
int TakeValue(void* user, const char* section, const char* name, const char* value) {
  auto& state = *static_cast<ParseState*>(user);
  const std::string key = LowerAscii(section) + "." + LowerAscii(name);
  // Both tests are needed. The same name on a line that is not indented is a repeated key, whose
  // later value replaces the earlier one; an indented line with another key, such as the first one
  // under a section, starts a value of its own.
  if (state.source->indented && key == state.lastKey) {
    state.values[key] += value;
  } else {
    state.values[key] = value;
  }
  state.lastKey = key;
  return 1;
}

// Undoes EscapeTokens and also accepts what a person may type: a backslash before an unknown
// letter, or at the very end, is kept. "C:\pics" thus stays as it is, while "C:\new" holds a line
// break after the colon and has to be typed "C:\\new".
std::string Unescape(std::string_view raw) {
  std::string out;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\' || i + 1 == raw.size()) {
      out += raw[i];
      continue;
    }
    const char c = raw[i + 1];
    switch (c) {
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 's':
        out += ' ';
        break;
      case ';':
      case '#':
      case '\\':
        out += c;
        break;
      case 'x': {
        // Both digits must be there before they are read. In "a\x1Fb" the backslash is at 1 and
        // the digits at 3 and 4; i moves by 2 here, by 1 after the switch and by 1 in the loop,
        // and so arrives at 'b' at 5. Without a valid pair, "\x" stays as text and what follows is
        // read normally.
        const int value = i + 3 < raw.size() ? HexByteValue(raw[i + 2], raw[i + 3]) : -1;
        if (value >= 0) {
          out += static_cast<char>(value);
          i += 2;
          break;
        }
        out += "\\x";
        break;
      }
      default:  // not an escape: kept as typed
        out += '\\';
        out += c;
        break;
    }
    ++i;
  }
  return out;
}

// The value as escaped pieces, each an escape or one plain byte.
std::vector<std::string> EscapeTokens(std::string_view value) {
  // One token for each escape lets WriteValue break a line between any two tokens without dividing
  // an escape. The value " a  b " becomes \sa\s\sb\s, while the blank in "a b" stays plain.
  std::vector<std::string> tokens;
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      tokens.emplace_back("\\\\");
    } else if (c == ';') {
      // Escaped wherever it stands, since inih takes a ';' after a blank for the start of a
      // comment. '#' opens one only at the start of a line, so WriteValue deals with it there.
      tokens.emplace_back("\\;");
    } else if (c == '\n') {
      tokens.emplace_back("\\n");
    } else if (c == '\r') {
      tokens.emplace_back("\\r");
    } else if (c == '\t') {
      tokens.emplace_back("\\t");
    } else if (c == ' ') {
      // Plain only between two non-blank characters, where inih cannot strip it.
      const bool inner = i > 0 && i + 1 < value.size() && value[i - 1] != ' ' &&
                         value[i - 1] != '\t' && value[i + 1] != ' ' && value[i + 1] != '\t';
      tokens.emplace_back(inner ? " " : "\\s");
    } else if (byte < 0x20 || byte == 0x7F) {
      std::string& token = tokens.emplace_back("\\x");
      AppendHexByte(token, byte);
    } else {
      tokens.emplace_back(1, c);
    }
  }
  return tokens;
}

// Appends "name = value", folded into indented lines when the value is long. The line belongs to
// whichever section header was last put into out, so the order of calls in FormatAppConfig decides
// the section.
void WriteValue(std::string& out, std::string_view name, std::string_view value) {
  out += name;
  out += " =";
  const std::vector<std::string> tokens = EscapeTokens(value);
  std::vector<std::string> chunks(1);
  for (size_t i = 0; i < tokens.size(); ++i) {
    const auto byte = static_cast<unsigned char>(tokens[i][0]);
    // Bytes that continue a UTF-8 character may pass the limit by up to 8. With 149 bytes in the
    // chunk, a three-byte character still goes in whole and makes it 152; the next plain byte then
    // opens a new chunk.
    const bool continuationByte = tokens[i].size() == 1 && (byte & 0xC0) == 0x80;
    const size_t size = chunks.back().size() + tokens[i].size();
    if (size > kWriteChunk && (!continuationByte || size > kWriteChunk + 8)) {
      chunks.emplace_back();
    }
    chunks.back() += tokens[i];
  }
  for (size_t i = 0; i < chunks.size(); ++i) {
    std::string& chunk = chunks[i];
    if (chunk.empty()) {
      continue;
    }
    // A blank that was inside the value may have come to the edge of a line through the folding,
    // where inih would strip it, so it is now written as \s.
    if (chunk.back() == ' ') {
      chunk.replace(chunk.size() - 1, 1, "\\s");
    }
    // Only continuation lines need this, because the first chunk stands behind "name =". A '#' at
    // the start of any other line would turn it into a comment; a ';' is already escaped.
    if (i > 0 && chunk[0] == ' ') {
      chunk.replace(0, 1, "\\s");
    } else if (i > 0 && chunk[0] == '#') {
      chunk.insert(0, 1, '\\');
    }
    out += i == 0 ? " " : "  ";
    out += chunk;
    out += '\n';
  }
  // An empty value still gets its line, "name =". Reading it sets the field to empty, whereas a
  // missing key would bring back the default, such as "GBK" for the code page.
  if (chunks.size() == 1 && chunks[0].empty()) {
    out += '\n';
  }
}

// The values of [pages] address_resolution.
constexpr char kResolutionStandard[] = "standard";
constexpr char kResolutionFolder[] = "folder";

// Callers pass the field's present value as fallback, so an unknown word changes nothing.
bool ParseBool(std::string_view text, bool fallback) {
  const std::string value = LowerAscii(text);
  if (value == "1" || value == "true" || value == "yes" || value == "on") {
    return true;
  }
  if (value == "0" || value == "false" || value == "no" || value == "off") {
    return false;
  }
  return fallback;
}

// A decimal number from low to high; anything else keeps fallback.
uint32_t ParseNumber(std::string_view text, uint32_t low, uint32_t high, uint32_t fallback) {
  // Nine digits are at most 999999999, which fits uint32_t, so the sum below cannot overflow. The
  // highest bound used here, 100000000, has nine digits itself. Signs and blanks are refused in
  // the loop.
  if (text.empty() || text.size() > 9) {
    return fallback;
  }
  uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return fallback;
    }
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return value >= low && value <= high ? value : fallback;
}

// A decimal number with an optional fraction ("1", "0.5", "2.25"), times scale, rounded to the
// nearest whole; false for anything else or a result of limit or more.
bool ParseScaled(std::string_view text, uint64_t scale, uint64_t limit, uint64_t& value) {
  const std::size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  const std::string_view fraction =
      dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  // One side of the dot may be empty, so "5." and ".5" pass, but "." and an empty text do not.
  // Fifteen digits keep units well inside uint64_t. A second dot ends up in fraction and fails
  // there as a non-digit.
  if ((whole.empty() && fraction.empty()) || whole.size() > 15 || fraction.size() > 9 ||
      (dot != std::string_view::npos && fraction.empty() && whole.empty())) {
    return false;
  }
  uint64_t units = 0;
  for (const char c : whole) {
    if (c < '0' || c > '9') {
      return false;
    }
    units = units * 10 + static_cast<uint64_t>(c - '0');
  }
  long double part = 0;
  long double step = 0.1L;
  for (const char c : fraction) {
    if (c < '0' || c > '9') {
      return false;
    }
    part += step * (c - '0');
    step /= 10;
  }
  // Adding 0.5 and cutting off the fraction rounds to the nearest whole: "2.25" with scale 1024
  // gives 2304.5 and so 2304. The limit is compared before the conversion, so the cast never sees
  // a number too large for it.
  const long double total = (static_cast<long double>(units) + part) * scale + 0.5L;
  if (total >= static_cast<long double>(limit)) {
    return false;
  }
  // Written only on success, so a caller can pass a field that holds its default and ignore the
  // result.
  value = static_cast<uint64_t>(total);
  return true;
}

}  // namespace

// Takes off a single unit letter and leaves the number to ParseScaled: "1.5k" gives 1536. A letter
// alone leaves an empty text, and a second letter a non-digit, so both are refused.
bool ParseRate(std::string_view text, uint64_t& bytesPerSecond) {
  uint64_t scale = 1;
  if (!text.empty()) {
    switch (text.back()) {
      case 'k':
      case 'K':
        scale = uint64_t{1} << 10;
        break;
      case 'm':
      case 'M':
        scale = uint64_t{1} << 20;
        break;
      case 'g':
      case 'G':
        scale = uint64_t{1} << 30;
        break;
      default:
        break;
    }
    if (scale != 1) {
      text.remove_suffix(1);
    }
  }
  return ParseScaled(text, scale, uint64_t{1} << 53, bytesPerSecond);
}

bool ParseWaitSeconds(std::string_view text, uint32_t& milliseconds) {
  uint64_t value = 0;
  // ParseScaled refuses the limit itself, hence the + 1: "3600" gives 3600000 and passes,
  // "3600.001" gives 3600001 and does not.
  if (!ParseScaled(text, 1000, uint64_t{kMaxWaitMs} + 1, value)) {
    return false;
  }
  milliseconds = static_cast<uint32_t>(value);
  return true;
}

std::u16string AppConfigPath(const std::u16string& folder) {
  return JoinPath(folder, kAppConfigFileName);
}

// Starts from a default AppConfig and overwrites only what the text names, so the order of keys in
// the file does not matter. A new setting needs its key here and in FormatAppConfig, with the same
// section and name.
AppConfig ParseAppConfig(std::string_view text) {
  LineSource source;
  source.text = text;
  ParseState state;
  state.source = &source;
  // The result is not used: a line inih cannot read does not discard the pairs gathered from the
  // others. source and state need to live only until this returns; the helpers below then read
  // state.values.
  ini_parse_stream(&ReadLine, &source, &TakeValue, &state);

  AppConfig config;
  // A key that is present but empty sets the field to an empty text; only a missing key leaves the
  // default.
  const auto text_of = [&state](const char* key, std::string& field) {
    const auto it = state.values.find(key);
    if (it != state.values.end()) {
      field = Unescape(it->second);
    }
  };
  const auto bool_of = [&state](const char* key, bool& field) {
    const auto it = state.values.find(key);
    if (it != state.values.end()) {
      field = ParseBool(Unescape(it->second), field);
    }
  };
  text_of("decoding.ansi_code_page", config.ansiCodePage);
  // Any word other than the two known ones leaves the default in place.
  if (const auto it = state.values.find("pages.address_resolution"); it != state.values.end()) {
    const std::string value = LowerAscii(Unescape(it->second));
    if (value == kResolutionStandard) {
      config.addressResolution = AddressResolution::kStandard;
    } else if (value == kResolutionFolder) {
      config.addressResolution = AddressResolution::kFolderJoin;
    }
  }
  text_of("database.password", config.databasePassword);
  text_of("database.path", config.databasePath);
  text_of("links.feedback", config.feedbackUrl);
  text_of("links.enquiry", config.enquiryUrl);
  text_of("links.usage", config.usageUrl);
  text_of("links.home", config.homeUrl);
  text_of("links.custom_features_text", config.customFeaturesText);
  bool_of("download.aria2_only", config.aria2Only);
  bool_of("download.send_referer", config.sendReferer);
  bool_of("download.skip_existing", config.skipExisting);
  bool_of("download.keep_non_pictures", config.keepNonPictures);
  const auto number_of = [&state](const char* key, uint32_t low, uint32_t high, uint32_t& field) {
    const auto it = state.values.find(key);
    if (it != state.values.end()) {
      field = ParseNumber(Unescape(it->second), low, high, field);
    }
  };
  number_of("download.stall_timeout", 1, kMaxStallTimeoutSec, config.stallTimeoutSec);
  number_of("download.picture_size_limit", 0, kMaxPictureSizeLimitMb, config.pictureSizeLimitMb);
  number_of("download.picture_time_limit", 0, kMaxStallTimeoutSec, config.pictureTimeLimitSec);
  text_of("download.user_agent", config.userAgent);
  text_of("network.proxy", config.proxy);
  number_of("network.response_timeout", 1, kMaxStallTimeoutSec, config.responseTimeoutSec);
  number_of("pages.max_pictures_per_page", 1, kMaxPictureCap, config.maxPicturesPerPage);
  number_of("pages.max_pictures_per_job", 1, kMaxPictureCap, config.maxPicturesPerJob);
  // Read into a text of its own first, because the file holds one comma-separated line and the
  // field a list.
  std::string daemons;
  text_of("rpc.daemons", daemons);
  AddRpcDaemons(daemons, config.rpcDaemons);
  bool_of("rpc.enabled", config.rpcEnabled);
  text_of("rpc.secret", config.rpcSecret);
  text_of("rpc.dir", config.rpcDir);
  bool_of("rpc.insecure", config.rpcInsecure);
  WindowForm& form = config.windowForm;
  // Pairs each key with its field, and one key found is enough to mark the form as present. The
  // names must agree with those FormatAppConfig writes under [window].
  for (const auto& [key, field] : std::initializer_list<std::pair<const char*, std::string*>>{
           {"window.page_url", &form.pageUrl},
           {"window.type", &form.type},
           {"window.save_path", &form.savePath},
           {"window.from", &form.rangeFrom},
           {"window.to", &form.rangeTo},
           {"window.width", &form.width},
           {"window.kstart", &form.start},
           {"window.kend", &form.end},
           {"window.include", &form.include},
           {"window.exclude", &form.exclude},
           {"window.old", &form.oldText},
           {"window.new", &form.newText},
           {"window.html_start", &form.htmlStart},
           {"window.html_end", &form.htmlEnd}}) {
    if (state.values.count(key) != 0) {
      form.present = true;
      text_of(key, *field);
    }
  }
  text_of("window.notice_version", config.noticeShownFor);
  number_of("download.retries", 0, kMaxRetries, config.retries);
  number_of("download.retry_after_limit", 0, kMaxStallTimeoutSec, config.retryAfterLimitSec);
  number_of("download.per_host", 0, 15, config.perHost);
  // A text that ParseWaitSeconds refuses leaves waitMs as it was; limit_rate below works the same
  // way.
  if (const auto it = state.values.find("download.wait"); it != state.values.end()) {
    ParseWaitSeconds(Unescape(it->second), config.waitMs);
  }
  bool_of("download.random_wait", config.randomWait);
  if (const auto it = state.values.find("download.limit_rate"); it != state.values.end()) {
    ParseRate(Unescape(it->second), config.limitRate);
  }
  bool_of("archive.enabled", config.archive);
  text_of("archive.path", config.archivePath);
  // "auto" is a third state beside the words of ParseBool. Asking ParseBool with both fallbacks
  // tells a known word from an unknown one: "yes" gives true twice and is taken, "maybe" gives
  // false and true and keeps the default.
  if (const auto it = state.values.find("archive.dedupe"); it != state.values.end()) {
    const std::string value = LowerAscii(Unescape(it->second));
    if (value == "auto") {
      config.dedupe = Choice::kAuto;
    } else if (ParseBool(value, false) == ParseBool(value, true)) {
      config.dedupe = ParseBool(value, false) ? Choice::kOn : Choice::kOff;
    }
  }
  return config;
}

// Builds the complete text, since SaveAppConfig replaces the file with it. Keys and comments a
// user added by hand are not part of AppConfig and do not survive a save.
std::string FormatAppConfig(const AppConfig& config) {
  std::string out =
      "; Tarnwick settings kept beside \"soft.dat\". The program rewrites this file whole.\n"
      "; An indented line continues the value above it, joined without a separator.\n"
      "; Escapes in values: \\n line break, \\t tab, \\s space, \\; semicolon, \\# hash,\n"
      "; \\\\ backslash, \\xHH a control character.\n"
      "\n[decoding]\n"
      "; Encoding of pages that are neither labelled nor UTF-8: an ICU converter name or a\n"
      "; code page number.\n";
  WriteValue(out, "ansi_code_page", config.ansiCodePage);
  out +=
      "\n[pages]\n"
      "; How addresses found in a page are made absolute: standard (as a browser does), or\n"
      "; folder (joined to the page's folder, for rule sets written for that).\n";
  WriteValue(out, "address_resolution",
             config.addressResolution == AddressResolution::kFolderJoin ? kResolutionFolder
                                                                        : kResolutionStandard);
  out +=
      "; The most pictures one page adds and one run holds (1 to 100000000); past either the\n"
      "; run goes on with the pictures it has.\n";
  WriteValue(out, "max_pictures_per_page", std::to_string(config.maxPicturesPerPage));
  WriteValue(out, "max_pictures_per_job", std::to_string(config.maxPicturesPerJob));
  out += "\n[database]\n";
  WriteValue(out, "password", config.databasePassword);
  out += "; Empty: \"config.nrk\" in this folder, else the one that comes with the program.\n";
  WriteValue(out, "path", config.databasePath);
  out += "\n[links]\n; An empty address disables its menu item.\n";
  WriteValue(out, "feedback", config.feedbackUrl);
  WriteValue(out, "enquiry", config.enquiryUrl);
  WriteValue(out, "usage", config.usageUrl);
  WriteValue(out, "home", config.homeUrl);
  WriteValue(out, "custom_features_text", config.customFeaturesText);
  out += "\n[download]\n";
  WriteValue(out, "aria2_only", config.aria2Only ? "true" : "false");
  WriteValue(out, "send_referer", config.sendReferer ? "true" : "false");
  WriteValue(out, "skip_existing", config.skipExisting ? "true" : "false");
  out +=
      "; Keep a response that is no picture by its first bytes (a page, a script, text) under\n"
      "; its picture's name, instead of failing it as \"不是图片\".\n";
  WriteValue(out, "keep_non_pictures", config.keepNonPictures ? "true" : "false");
  out += "; Seconds a picture may send no byte before it fails (1 to 86400).\n";
  WriteValue(out, "stall_timeout", std::to_string(config.stallTimeoutSec));
  out +=
      "; The largest picture in MB (1 MB = 1048576 bytes; 0 to 4194303, 0: no limit), and the\n"
      "; longest a picture's transfer may take in seconds (0 to 86400, 0: no limit). A picture\n"
      "; past either fails.\n";
  WriteValue(out, "picture_size_limit", std::to_string(config.pictureSizeLimitMb));
  WriteValue(out, "picture_time_limit", std::to_string(config.pictureTimeLimitSec));
  out +=
      "; How often a picture that failed for a passing cause (no or a cut connection, a\n"
      "; time-out, 408, 429, 500, 502, 503, 504) is tried again (0 to 100), after 1 s, 2 s,\n"
      "; 4 s ... or after the time the server names in Retry-After, of which at most\n"
      "; retry_after_limit seconds are waited.\n";
  WriteValue(out, "retries", std::to_string(config.retries));
  WriteValue(out, "retry_after_limit", std::to_string(config.retryAfterLimitSec));
  out +=
      "; Pictures fetched from one host at once (1 to 15; 0: the thread count), seconds between\n"
      "; two requests to one host (fractions allowed; random_wait: 0.5 to 1.5 times that), and\n"
      "; the most the pictures of a run read together, in bytes a second, or with k, m or g\n"
      "; (0: no limit).\n";
  WriteValue(out, "per_host", std::to_string(config.perHost));
  {
    // Writes milliseconds as seconds without floating point. For 2250 the whole part is "2"; 1000
    // + 250 gives "1250", whose first digit is dropped to leave "250", and trimming makes "2.25".
    // The added 1000 keeps leading zeros: 1005 gives "005" and so "1.005".
    std::string wait = std::to_string(config.waitMs / 1000);
    if (config.waitMs % 1000 != 0) {
      std::string fraction = std::to_string(1000 + config.waitMs % 1000).substr(1);
      // Ends before the text is empty, because a remainder other than 0 has a digit other than
      // '0'.
      while (fraction.back() == '0') {
        fraction.pop_back();
      }
      wait += "." + fraction;
    }
    WriteValue(out, "wait", wait);
  }
  WriteValue(out, "random_wait", config.randomWait ? "true" : "false");
  WriteValue(out, "limit_rate", std::to_string(config.limitRate));
  out += "; The User-Agent sent with every request; empty: the built-in one.\n";
  WriteValue(out, "user_agent", config.userAgent);
  out +=
      "\n[archive]\n"
      "; \"跳过已下载过的图片\": every saved picture is recorded in a plain SQLite file (path;\n"
      "; empty: downloaded.sqlite in this folder), and a picture recorded with its file still\n"
      "; there is skipped. dedupe: a picture saved twice in one album is kept once (auto: when\n"
      "; enabled is true).\n";
  WriteValue(out, "enabled", config.archive ? "true" : "false");
  WriteValue(out, "path", config.archivePath);
  WriteValue(out, "dedupe",
             config.dedupe == Choice::kAuto ? "auto"
             : config.dedupe == Choice::kOn ? "true"
                                            : "false");
  out +=
      "\n[network]\n"
      "; The proxy of downloads and the login browser: http://host:port, socks5://host:port or\n"
      "; socks5h://host:port, optionally with user:password@ before the host. Empty: the\n"
      "; environment's (http_proxy, https_proxy, all_proxy, no_proxy).\n";
  WriteValue(out, "proxy", config.proxy);
  out +=
      "; Seconds a server may take to connect and send its response headers, and a page may\n"
      "; send almost nothing of its body (1 to 86400).\n";
  WriteValue(out, "response_timeout", std::to_string(config.responseTimeoutSec));
  out +=
      "\n[rpc]\n"
      "; aria2 daemons (aria2c --enable-rpc) to hand the pictures to, instead of downloading\n"
      "; them here: JSON-RPC addresses separated by commas (http://host:6800/jsonrpc, or https).\n";
  // The reverse of AddRpcDaemons, whose items cannot hold a comma because it splits at them. An
  // entry put into the list in another way must not hold one either, or it comes back as two.
  std::string daemons;
  for (const std::string& daemon : config.rpcDaemons) {
    daemons += (daemons.empty() ? "" : ",") + daemon;
  }
  WriteValue(out, "daemons", daemons);
  out += "; Use them (false: keep the addresses and download here).\n";
  WriteValue(out, "enabled", config.rpcEnabled ? "true" : "false");
  out += "; Their --rpc-secret. This file is readable by its owner only while it holds one.\n";
  WriteValue(out, "secret", config.rpcSecret);
  out +=
      "; LOCAL=REMOTE: the save folder LOCAL is REMOTE where the daemons run; empty: the same\n"
      "; path.\n";
  WriteValue(out, "dir", config.rpcDir);
  out += "; Accept a daemon's certificate that cannot be verified (a self-signed one).\n";
  WriteValue(out, "insecure", config.rpcInsecure ? "true" : "false");
  const WindowForm& form = config.windowForm;
  // The header is needed when either the form or the notice version is to be written, as both
  // belong to [window].
  if (form.present || !config.noticeShownFor.empty()) {
    out +=
        "\n[window]\n"
        "; The main window's form as it was left, given back at the next start, and the version\n"
        "; whose start-up notice was shown.\n";
  }
  // A form that was never filled must leave no keys behind: even an empty one would make the next
  // ParseAppConfig set present and give back a blank form.
  if (form.present) {
    WriteValue(out, "page_url", form.pageUrl);
    WriteValue(out, "type", form.type);
    WriteValue(out, "save_path", form.savePath);
    WriteValue(out, "from", form.rangeFrom);
    WriteValue(out, "to", form.rangeTo);
    WriteValue(out, "width", form.width);
    WriteValue(out, "kstart", form.start);
    WriteValue(out, "kend", form.end);
    WriteValue(out, "include", form.include);
    WriteValue(out, "exclude", form.exclude);
    WriteValue(out, "old", form.oldText);
    WriteValue(out, "new", form.newText);
    WriteValue(out, "html_start", form.htmlStart);
    WriteValue(out, "html_end", form.htmlEnd);
  }
  if (!config.noticeShownFor.empty()) {
    WriteValue(out, "notice_version", config.noticeShownFor);
  }
  return out;
}

// A path that cannot be converted and a file that cannot be read both end in the defaults, so the
// caller cannot tell them from a file without settings.
AppConfig LoadAppConfig(const std::u16string& folder) {
  std::string path;
  std::string text;
  if (!ToFsPath(AppConfigPath(folder), path) || !ReadFilePrefix(path, kMaxConfigBytes, text)) {
    return AppConfig{};
  }
  return ParseAppConfig(text);
}

// Nothing is written when the path cannot be converted. The mode follows rpcSecret at each save:
// with a secret the file is its owner's alone (0600), and once the secret is cleared the next save
// asks for the ordinary 0666 again.
bool SaveAppConfig(const AppConfig& config, const std::u16string& folder) {
  std::string path;
  return ToFsPath(AppConfigPath(folder), path) &&
         WriteFileAtomically(path, FormatAppConfig(config),
                             config.rpcSecret.empty() ? mode_t{0666} : mode_t{0600});
}

// Cuts the list at each comma and trims every piece, so "a, ,b," adds "a" and "b". Entries already
// in daemons stay, repeated ones are added again, and the form of an address is not checked.
void AddRpcDaemons(std::string_view list, std::vector<std::string>& daemons) {
  while (!list.empty()) {
    const size_t comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    // After the last item the rest is empty, which ends the loop; a comma at the end does the
    // same.
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) {
      item.remove_prefix(1);
    }
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) {
      item.remove_suffix(1);
    }
    if (!item.empty()) {
      daemons.emplace_back(item);
    }
  }
}

}  // namespace tarnwick
