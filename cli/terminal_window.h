#pragma once

#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <mutex>
#include <string_view>

#include "extract/window_ops.h"

namespace tarnwick {

// The main window's controls for the command line: texts held in memory (the options fill
// them), the status line 1014 shown on out (stdout, or stderr when stdout carries a list),
// messages written to err. On a terminal the status is one line redrawn in place (progress at
// most ten times a second); otherwise every status text is a line of its own. Every text is
// written through TerminalText, so its control characters are shown, not acted on. Thread-safe: the
// job, the manager and the main thread all use it. It keeps no history of the texts (one status
// text per picture would pile up).
class TerminalWindow : public MemoryWindow {
 public:
  TerminalWindow(std::FILE* out, std::FILE* err, bool quiet);

  void SetText(int controlId, std::u16string_view text) override;
  // Both kinds of message are one line on stderr.
  void ShowMessage(std::u16string_view text) override;
  void ShowOwnMessage(std::u16string_view text) override;
  // The command line never waits for an answer: the question is written to stderr and answered
  // No (nothing the command line runs asks one today).
  bool AskYesNo(std::u16string_view caption, std::u16string_view question) override;
  // The command line never opens a file browser: it prints "保存路径：<path>" on out.
  void OpenFolder(std::u16string_view path) override;

  // A line on err ("tarnwick-cli: " and the fields, separated by tabs) that is no message: it
  // does not count in MessageCount (a failed picture, the acknowledged stop).
  void Note(std::initializer_list<std::u16string_view> fields);

  // Messages shown so far.
  size_t MessageCount() const;
  // Ends the redrawn status line with a line break (on a terminal). Call after the run.
  void Finish();

 private:
  void EndLineLocked();
  void PrintMessage(std::u16string_view text);

  std::FILE* out_;
  std::FILE* err_;
  const bool terminal_;
  const bool quiet_;
  mutable std::mutex printMutex_;
  bool lineOpen_ = false;
  size_t messages_ = 0;
  std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace tarnwick
