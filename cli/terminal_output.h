#pragma once

#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <mutex>
#include <string_view>

#include "job/job_observer.h"

namespace tarnwick {

// What tarnwick-cli writes: the status line on out (stdout, or stderr when stdout carries a
// list), messages and notes on err. On a terminal the status is one line redrawn in place
// (progress at most ten times a second); otherwise every status text is a line of its own. With
// quiet, only the end text of a run is shown of the status. Every text is written through
// TerminalText, so its control characters are shown, not acted on. Thread-safe: the job's thread
// and the signal watcher both write.
class TerminalOutput {
 public:
  TerminalOutput(std::FILE* out, std::FILE* err, bool quiet);

  // The status line's new text.
  void Status(std::u16string_view text);
  // A message: "tarnwick-cli: " and the text on err, every "[n]" a line break.
  void Message(std::u16string_view text);
  // A line on err ("tarnwick-cli: " and the fields, separated by tabs) that is no message (a
  // failed picture, the acknowledged stop).
  void Note(std::initializer_list<std::u16string_view> fields);
  // The folder of the pictures, for --open-folder: "保存路径：<path>" on out.
  void SavedFolder(std::u16string_view path);
  // Ends the redrawn status line with a line break (on a terminal). Call after the run.
  void Finish();

 private:
  void EndLineLocked();

  std::FILE* out_;
  std::FILE* err_;
  const bool terminal_;
  const bool quiet_;
  std::mutex printMutex_;
  bool lineOpen_ = false;
  std::chrono::steady_clock::time_point lastDraw_{};
};

// A job's observer that writes to the terminal: its status texts as the status line, its
// messages (of either box) as messages. Called on the job thread.
class TerminalJobObserver : public JobObserver {
 public:
  explicit TerminalJobObserver(TerminalOutput& output) : output_(output) {}

  void OnStatus(std::u16string_view text) override { output_.Status(text); }
  void OnMessage(MessageKind /*kind*/, std::u16string_view text) override { output_.Message(text); }

 private:
  TerminalOutput& output_;
};

}  // namespace tarnwick
