#include "cli/terminal_output.h"

#include <unistd.h>

#include <string>

#include "cli/messages.h"
#include "cli/terminal_text.h"
#include "text/unicode.h"

namespace tarnwick {
namespace {

// The job's texts that change with every page or picture ("已获取到%d张图片信息",
// "已下载%d/%d......") and its end text: the progress line and the program's own end line say
// what they say.
bool IsCounterText(std::u16string_view text) {
  return text.starts_with(u"已获取到") || text.starts_with(u"已下载");
}

bool IsEndText(std::u16string_view text) {
  return text.find(u":下载结束，") != std::u16string_view::npos;
}

ProgressMode ChooseMode(ProgressMode mode, std::FILE* err) {
  if (mode != ProgressMode::kAuto) {
    return mode;
  }
  return isatty(fileno(err)) == 1 ? ProgressMode::kBar : ProgressMode::kLines;
}

}  // namespace

TerminalOutput::TerminalOutput(std::FILE* out, std::FILE* err, ProgressMode mode)
    : out_(out), err_(err), mode_(ChooseMode(mode, err)) {}

void TerminalOutput::Status(std::u16string_view text) {
  if (mode_ == ProgressMode::kNone || IsCounterText(text) || IsEndText(text)) {
    return;
  }
  std::lock_guard lock(printMutex_);
  WriteLocked(TerminalText(Translated(text)));
}

void TerminalOutput::Progress(const std::string& line, bool final) {
  if (mode_ == ProgressMode::kNone || line.empty()) {
    return;
  }
  std::lock_guard lock(printMutex_);
  const auto now = std::chrono::steady_clock::now();
  const auto gap = mode_ == ProgressMode::kBar ? std::chrono::milliseconds(100)
                                               : std::chrono::milliseconds(1000);
  if (line == shownLine_ || (!final && now - lastDraw_ < gap)) {
    return;
  }
  lastDraw_ = now;
  shownLine_ = line;
  if (mode_ == ProgressMode::kBar) {
    std::fprintf(err_, "\r%s\033[K", line.c_str());
    lineOpen_ = true;
  } else {
    std::fprintf(err_, "%s\n", line.c_str());
  }
  std::fflush(err_);
}

void TerminalOutput::Message(std::u16string_view text) {
  const std::string shown = TerminalText(Translated(text));
  std::string lines;
  for (size_t i = 0; i < shown.size(); ++i) {
    if (shown.compare(i, 3, "[n]") == 0) {
      lines += '\n';
      i += 2;
    } else {
      lines += shown[i];
    }
  }
  std::lock_guard lock(printMutex_);
  WriteLocked("tarnwick-cli: " + lines);
}

void TerminalOutput::Note(std::initializer_list<std::u16string_view> fields) {
  std::string line = "tarnwick-cli: ";
  bool first = true;
  for (const std::u16string_view field : fields) {
    if (!first) {
      line += '\t';
    }
    first = false;
    line += TerminalText(Translated(field));
  }
  std::lock_guard lock(printMutex_);
  WriteLocked(line);
}

void TerminalOutput::Line(const std::string& text) {
  std::lock_guard lock(printMutex_);
  WriteLocked(text);
}

void TerminalOutput::SavedFolder(std::u16string_view path) {
  std::lock_guard lock(printMutex_);
  EndLineLocked();
  std::fprintf(out_, "%s\n",
               TerminalText(Translated(u"保存路径：" + std::u16string(path))).c_str());
  std::fflush(out_);
}

void TerminalOutput::Finish() {
  std::lock_guard lock(printMutex_);
  EndLineLocked();
  shownLine_.clear();
  std::fflush(err_);
}

void TerminalOutput::WriteLocked(const std::string& line) {
  // A line written while the progress line is shown goes above it; the progress line is drawn
  // again below it.
  const bool redraw = lineOpen_;
  if (lineOpen_) {
    std::fprintf(err_, "\r\033[K");
    lineOpen_ = false;
  }
  std::fprintf(err_, "%s\n", line.c_str());
  if (redraw && !shownLine_.empty()) {
    std::fprintf(err_, "%s\033[K", shownLine_.c_str());
    lineOpen_ = true;
  }
  std::fflush(err_);
}

void TerminalOutput::EndLineLocked() {
  if (lineOpen_) {
    std::fprintf(err_, "\n");
    lineOpen_ = false;
  }
}

void TerminalJobObserver::OnPageTaken(size_t number, size_t total, std::u16string_view address) {
  meter_.PageTaken(number, total, address);
  // The last page's line stays as it ended, unless the pictures download meanwhile (the line is
  // theirs then).
  Draw(number == total && !meter_.Downloading());
}

void TerminalJobObserver::OnDownloadStarted(std::u16string_view /*folder*/, size_t total) {
  output_.Finish();  // the page phase's line stays as it ended
  meter_.DownloadStarted(total, ProgressMeter::Clock::now());
  Draw(false);
}

void TerminalJobObserver::OnDownloadTotal(size_t total, bool final) {
  meter_.DownloadTotal(total, final);
  if (final) {
    Draw(false);  // the pictures' own news draws the line while the list grows
  }
}

void TerminalJobObserver::OnPictureBytes(size_t index, uint64_t received, uint64_t /*total*/) {
  meter_.PictureBytes(index, received, ProgressMeter::Clock::now());
  Draw(false);
}

void TerminalJobObserver::OnPictureEnded(size_t index, const PictureEnd& end) {
  meter_.PictureEnded(index, end, ProgressMeter::Clock::now());
  Draw(meter_.Complete());
}

void TerminalJobObserver::OnDownloadEnded() {
  Draw(true);
}

void TerminalJobObserver::Draw(bool final) {
  if (output_.Mode() == ProgressMode::kNone) {
    return;  // -q: no line is drawn, so none is made
  }
  output_.Progress(meter_.Line(ProgressMeter::Clock::now()), final);
}

std::string RequestLogLine(const RequestRecord& record) {
  std::string line = "tarnwick-cli: " + std::string(record.method) + " " +
                     TerminalText(FromUtf8(record.address)) + " ";
  line += record.status == 0 ? std::string("-") : std::to_string(record.status);
  line += " " + SizeText(record.bytes) + " " + std::to_string(record.time.count()) + " ms";
  if (!record.failure.empty()) {
    line += " (" + TerminalText(Translated(record.failure)) + ")";
  }
  return line;
}

}  // namespace tarnwick
