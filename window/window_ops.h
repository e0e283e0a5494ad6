#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "download/download_job.h"

namespace tarnwick {

// One entry of a drop-down list: its text and its item value.
struct ListItem {
  std::u16string text;
  int32_t value = 0;

  bool operator==(const ListItem&) const = default;
};

// A run's download as its progress bar shows it.
struct RunProgress {
  size_t total = 0;    // the pictures of the download
  size_t ended = 0;    // those that have ended: saved, skipped, failed or stopped
  size_t saved = 0;    // saved (skipped ones not counted)
  size_t failed = 0;   // failed
  uint64_t bytes = 0;  // received so far: the saved pictures' files and the transfers running
  double partial = 0;  // the running transfers' share of one picture each, where known (0..1)

  // How far the download has come, in thousandths (0 to 1000).
  int Permille() const;
  bool operator==(const RunProgress&) const = default;
};

// A picture of the run that has ended, as its tile shows it.
struct PictureTile {
  size_t index = 0;  // its place in the run's list (0 for picture number 1)
  PictureState state = PictureState::kSaved;  // Saved or Failed
  std::u16string address;
  std::u16string path;    // its file, or the file it was to be saved to
  std::u16string reason;  // why it failed (empty when saved)

  bool operator==(const PictureTile&) const = default;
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

  // The download's progress (the progress bar), and a picture that was saved or failed (its
  // tile, the newest first). Called from the job thread; never wait for the GUI thread.
  // Defaults: a window without them.
  virtual void ShowProgress(const RunProgress& /*progress*/) {}
  virtual void ShowPicture(const PictureTile& /*tile*/) {}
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

  void ShowProgress(const RunProgress& progress) override;
  void ShowPicture(const PictureTile& tile) override;

  void SetAnswer(bool yes);

  // Every text set on the control, oldest first (none without keepHistory).
  std::vector<std::u16string> History(int controlId) const;
  // The texts of every message of either box, oldest first (questions not included).
  std::vector<std::u16string> Messages() const;
  // Messages and questions together, oldest first.
  std::vector<Shown> ShownLog() const;
  std::vector<std::u16string> OpenedFolders() const;
  // Every progress shown and every tile, oldest first.
  std::vector<RunProgress> Progress() const;
  std::vector<PictureTile> Pictures() const;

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
  std::vector<RunProgress> progress_;
  std::vector<PictureTile> pictures_;
  bool answer_ = false;
};

}  // namespace tarnwick
