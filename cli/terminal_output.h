#pragma once

#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>

#include "cli/cli_options.h"
#include "cli/progress_meter.h"
#include "job/job_observer.h"
#include "net/network.h"

namespace tarnwick {

// What tarnwick-cli writes on stderr (err): the job's status texts, its progress, messages,
// notes, the request log and the end lines; and on out (stdout) the folder of --open-folder.
// The progress shows as mode says (ProgressMode::kAuto is chosen here by whether err is a
// terminal): kBar redraws one line in place at most ten times a second, kLines writes it as a
// line of its own at most once a second, and both write every status text but the per-picture
// counters and the end text as a line; kNone writes neither. Every text is written through
// TerminalText, so its control characters are shown, not acted on, and the job's texts in the
// user's language (Translated). Thread-safe: the job's thread, the fetching threads (the request
// log) and the signal watcher all write.
class TerminalOutput {
 public:
  TerminalOutput(std::FILE* out, std::FILE* err, ProgressMode mode);

  ProgressMode Mode() const { return mode_; }

  // A status text of the job's.
  void Status(std::u16string_view text);
  // The progress line's new text; final: the last of a phase, drawn whatever the time.
  void Progress(const std::string& line, bool final);
  // A message: "tarnwick-cli: " and the text on err, every "[n]" a line break.
  void Message(std::u16string_view text);
  // A line on err ("tarnwick-cli: " and the fields, separated by tabs) that is no message (a
  // failed picture, the acknowledged stop).
  void Note(std::initializer_list<std::u16string_view> fields);
  // A line of the program's own on err, as it is (in the user's language already): the end
  // line of a job, a request of the log.
  void Line(const std::string& text);
  // The folder of the pictures, for --open-folder: "保存路径：<path>" on out.
  void SavedFolder(std::u16string_view path);
  // Ends the redrawn progress line with a line break (on a terminal). Call after each job.
  void Finish();

 private:
  void EndLineLocked();
  void WriteLocked(const std::string& line);

  std::FILE* out_;
  std::FILE* err_;
  const ProgressMode mode_;
  std::mutex printMutex_;
  bool lineOpen_ = false;
  std::string shownLine_;  // the progress line as last drawn
  std::chrono::steady_clock::time_point lastDraw_{};
};

// A job's observer that writes to the terminal: its status texts and messages, and its
// progress (ProgressMeter) as the progress line. Called on the job thread.
class TerminalJobObserver : public JobObserver {
 public:
  explicit TerminalJobObserver(TerminalOutput& output) : output_(output) {}

  void OnStatus(std::u16string_view text) override { output_.Status(text); }
  void OnMessage(MessageKind /*kind*/, std::u16string_view text) override { output_.Message(text); }
  void OnPageTaken(size_t number, size_t total, std::u16string_view address) override;
  void OnDownloadStarted(std::u16string_view folder, size_t total) override;
  void OnDownloadTotal(size_t total, bool final) override;
  void OnPictureBytes(size_t index, uint64_t received, uint64_t total) override;
  void OnPictureEnded(size_t index, const PictureEnd& end) override;
  void OnDownloadEnded() override;

  const ProgressMeter& Meter() const { return meter_; }

 private:
  void Draw(bool final);

  TerminalOutput& output_;
  ProgressMeter meter_;
};

// The line of the request log (-v) for one request: "GET <address> 200 1.2 KB 35 ms", and the
// reason when it failed.
std::string RequestLogLine(const RequestRecord& record);

}  // namespace tarnwick
