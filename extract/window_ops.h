#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick {

// The operations through which the core reads and writes the main window's controls, keyed by
// the IDs of control_ids.h. Implementations must accept calls from any thread: the job, the
// download manager and the GUI thread all use the same object.
class WindowOps {
 public:
  virtual ~WindowOps() = default;

  virtual std::u16string GetText(int controlId) = 0;
  virtual void SetText(int controlId, std::u16string_view text) = 0;

  // A message for the user (caption "Tarnwick", one OK button). Returns once it was shown.
  virtual void ShowMessage(std::u16string_view text) = 0;

  // Asks the desktop to show a folder in its file browser. Default: nothing.
  virtual void OpenFolder(std::u16string_view /*path*/) {}

  // The control's text as an unsigned decimal number; 0 for text that is not one.
  uint32_t GetNumber(int controlId);
};

// Leading white space skipped, then decimal digits up to the first other character. Text with no
// digits, or a value above 4294967295, reads as 0.
uint32_t ParseUnsignedNumber(std::u16string_view text);

// Controls held in memory: serves the tests and the command-line front end. Thread-safe.
class MemoryWindow : public WindowOps {
 public:
  MemoryWindow() = default;
  // With keepHistory false, History() stays empty: memory stays flat however many texts are set.
  explicit MemoryWindow(bool keepHistory) : keepHistory_(keepHistory) {}

  std::u16string GetText(int controlId) override;
  void SetText(int controlId, std::u16string_view text) override;
  void ShowMessage(std::u16string_view text) override;
  void OpenFolder(std::u16string_view path) override;

  // Every text set on the control, oldest first (none without keepHistory).
  std::vector<std::u16string> History(int controlId) const;
  std::vector<std::u16string> Messages() const;
  std::vector<std::u16string> OpenedFolders() const;

 private:
  const bool keepHistory_ = true;
  mutable std::mutex mutex_;
  std::map<int, std::u16string> texts_;
  std::map<int, std::vector<std::u16string>> history_;
  std::vector<std::u16string> messages_;
  std::vector<std::u16string> opened_;
};

}  // namespace tarnwick
