#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick {

// One entry of a drop-down list: its text and its item value.
struct ListItem {
  std::u16string text;
  int32_t value = 0;

  bool operator==(const ListItem&) const = default;
};

// The operations through which the presenter layer reads and writes the main window's controls,
// keyed by the IDs of control_ids.h. Implementations must accept calls from any thread: the GUI
// thread reads and writes the controls, and the job thread writes the job's texts through the
// window's job observer (WindowJobObserver), which also shows the job's messages. The Qt window
// queues what other threads write; a message from another thread waits until it was shown.
class WindowOps {
 public:
  virtual ~WindowOps() = default;

  virtual std::u16string GetText(int controlId) = 0;
  virtual void SetText(int controlId, std::u16string_view text) = 0;

  // A message in the standard box (caption "Tarnwick", one OK button). Returns once it was shown.
  virtual void ShowMessage(std::u16string_view text) = 0;

  // A message in the program's own box (NoticeBox). Returns once it was shown. Default: the
  // standard box, for front ends with one kind of box.
  virtual void ShowOwnMessage(std::u16string_view text) { ShowMessage(text); }

  // A question with the buttons Yes and No under caption; true for Yes. Returns once answered.
  // Default: No, without asking (a front end that cannot ask never says yes).
  virtual bool AskYesNo(std::u16string_view /*caption*/, std::u16string_view /*question*/) {
    return false;
  }

  // Asks the desktop to show a folder in its file browser. Default: nothing.
  virtual void OpenFolder(std::u16string_view /*path*/) {}

  // A drop-down list (the type list 1018). Setting the entries leaves no entry selected. Setting
  // the selection (-1 or an index outside the list: none) does not count as the user's choice.
  // Defaults: a window without lists (nothing kept, nothing selected).
  virtual void SetListItems(int /*controlId*/, const std::vector<ListItem>& /*items*/) {}
  virtual std::vector<ListItem> ListItems(int /*controlId*/) { return {}; }
  virtual void SetListSelection(int /*controlId*/, int /*index*/) {}
  virtual int ListSelection(int /*controlId*/) { return -1; }

  // Lets the user change the control, or shows it greyed and unchangeable. Default: a window
  // whose controls are always open.
  virtual void EnableControl(int /*controlId*/, bool /*enabled*/) {}

  // The control's text as an unsigned decimal number; 0 for text that is not one.
  uint32_t GetNumber(int controlId);
};

// Leading white space skipped, then decimal digits up to the first other character. Text with no
// digits, or a value above 4294967295, reads as 0.
uint32_t ParseUnsignedNumber(std::u16string_view text);

// Controls held in memory: the window of the presenter layer's tests. Thread-safe.
// Questions are answered with the answer set last (No until one is set).
class MemoryWindow : public WindowOps {
 public:
  // One message or question, as the user would have seen it.
  struct Shown {
    enum class Kind : uint8_t { kStandardBox, kOwnBox, kQuestion };
    Kind kind = Kind::kStandardBox;
    std::u16string text;
    std::u16string caption;  // questions only

    bool operator==(const Shown&) const = default;
  };

  MemoryWindow() = default;
  // With keepHistory false, History() stays empty: memory stays flat however many texts are set.
  explicit MemoryWindow(bool keepHistory) : keepHistory_(keepHistory) {}

  std::u16string GetText(int controlId) override;
  void SetText(int controlId, std::u16string_view text) override;
  void ShowMessage(std::u16string_view text) override;
  void ShowOwnMessage(std::u16string_view text) override;
  bool AskYesNo(std::u16string_view caption, std::u16string_view question) override;
  void OpenFolder(std::u16string_view path) override;
  // A list's text (GetText) is the selected entry's text, or empty without a selection.
  void SetListItems(int controlId, const std::vector<ListItem>& items) override;
  std::vector<ListItem> ListItems(int controlId) override;
  void SetListSelection(int controlId, int index) override;
  int ListSelection(int controlId) override;
  void EnableControl(int controlId, bool enabled) override;
  // Whether the control is open for the user (as it was last set; open when never set).
  bool Enabled(int controlId) const;

  void SetAnswer(bool yes);

  // Every text set on the control, oldest first (none without keepHistory).
  std::vector<std::u16string> History(int controlId) const;
  // The texts of every message of either box, oldest first (questions not included).
  std::vector<std::u16string> Messages() const;
  // Messages and questions together, oldest first.
  std::vector<Shown> ShownLog() const;
  std::vector<std::u16string> OpenedFolders() const;

 private:
  struct List {
    std::vector<ListItem> items;
    int selection = -1;
  };

  const bool keepHistory_ = true;
  mutable std::mutex mutex_;
  std::map<int, std::u16string> texts_;
  std::map<int, std::vector<std::u16string>> history_;
  std::map<int, List> lists_;
  std::map<int, bool> enabled_;
  std::vector<Shown> shown_;
  std::vector<std::u16string> opened_;
  bool answer_ = false;
};

}  // namespace tarnwick
