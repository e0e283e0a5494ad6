#include "cli/terminal_output.h"

#include <unistd.h>

#include <string>

#include "cli/terminal_text.h"

namespace tarnwick {
namespace {

// The texts that change with every picture: "已获取到%d张图片信息" and "已下载%d/%d......".
bool IsCounterText(std::u16string_view text) {
  return text.starts_with(u"已获取到") || text.starts_with(u"已下载");
}

bool IsEndText(std::u16string_view text) {
  return text.find(u":下载结束，") != std::u16string_view::npos;
}

}  // namespace

TerminalOutput::TerminalOutput(std::FILE* out, std::FILE* err, bool quiet)
    : out_(out), err_(err), terminal_(isatty(fileno(out)) == 1), quiet_(quiet) {}

void TerminalOutput::Status(std::u16string_view text) {
  const bool end = IsEndText(text);
  if (quiet_ && !end) {
    return;
  }
  std::lock_guard lock(printMutex_);
  const std::string line = TerminalText(text);
  if (!terminal_) {
    std::fprintf(out_, "%s\n", line.c_str());
    if (end) {
      std::fflush(out_);
    }
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  if (IsCounterText(text) && lineOpen_ && now - lastDraw_ < std::chrono::milliseconds(100)) {
    return;
  }
  lastDraw_ = now;
  std::fprintf(out_, "\r%s\033[K", line.c_str());
  lineOpen_ = true;
  std::fflush(out_);
}

void TerminalOutput::Message(std::u16string_view text) {
  std::lock_guard lock(printMutex_);
  EndLineLocked();
  const std::string shown = TerminalText(text);
  std::string lines;
  for (size_t i = 0; i < shown.size(); ++i) {
    if (shown.compare(i, 3, "[n]") == 0) {
      lines += '\n';
      i += 2;
    } else {
      lines += shown[i];
    }
  }
  std::fprintf(err_, "tarnwick-cli: %s\n", lines.c_str());
  std::fflush(err_);
}

void TerminalOutput::SavedFolder(std::u16string_view path) {
  std::lock_guard lock(printMutex_);
  EndLineLocked();
  std::fprintf(out_, "保存路径：%s\n", TerminalText(path).c_str());
  std::fflush(out_);
}

void TerminalOutput::Note(std::initializer_list<std::u16string_view> fields) {
  std::string line;
  bool first = true;
  for (const std::u16string_view field : fields) {
    if (!first) {
      line += '\t';
    }
    first = false;
    line += TerminalText(field);
  }
  std::lock_guard lock(printMutex_);
  EndLineLocked();
  std::fprintf(err_, "tarnwick-cli: %s\n", line.c_str());
  std::fflush(err_);
}

void TerminalOutput::Finish() {
  std::lock_guard lock(printMutex_);
  EndLineLocked();
  std::fflush(out_);
}

void TerminalOutput::EndLineLocked() {
  if (lineOpen_) {
    std::fprintf(out_, "\n");
    lineOpen_ = false;
  }
}

}  // namespace tarnwick
