/*
 * Computes the progress bar's position, reads numbers from control text, and implements
 * MemoryWindow, which keeps control state in maps by ID and logs messages, folders, tiles and
 * progress in vectors. Each MemoryWindow method here holds the one mutex for its whole body, and
 * its readers return copies, so no caller keeps a reference into shared state. The mutex is not
 * recursive, so these methods must not call each other; they touch the maps directly instead.
 */
#include "window/window_ops.h"

#include <algorithm>
#include <cmath>

#include "text/text_toolkit.h"

namespace tarnwick {

int RunProgress::Permille() const {
  // Also avoids the division by zero below.
  if (total == 0) {
    return 0;
  }
  const double done = static_cast<double>(ended) + std::clamp(partial, 0.0, 1.0 * total);
  // Rounding down keeps the bar short of full until the end: 1999 of 2000 gives 999.5, shown as
  // 999. With 3 of 8 ended and partial 0.5, the result is 437. The outer clamp holds if ended
  // exceeds total.
  return std::clamp(static_cast<int>(std::floor(done * 1000.0 / static_cast<double>(total))), 0,
                    1000);
}

uint32_t WindowOps::GetNumber(int controlId) {
  return ParseUnsignedNumber(GetText(controlId));
}

// "12a" reads as 12, while "-5" reads as 0 because the sign ends the scan before any digit.
uint32_t ParseUnsignedNumber(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && IsWhiteSpace(text[i])) {
    ++i;
  }
  uint64_t value = 0;
  bool any = false;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    any = true;
    value = value * 10 + static_cast<uint64_t>(text[i] - u'0');
    // Checked after each digit, so value is at most 4294967295 before the next multiplication and
    // cannot overflow 64 bits.
    if (value > 0xFFFFFFFFull) {
      return 0;
    }
  }
  return any ? static_cast<uint32_t>(value) : 0;
}

std::u16string MemoryWindow::GetText(int controlId) {
  std::lock_guard lock(mutex_);
  // find, unlike operator[], adds no entry for an ID that was never set.
  const auto it = texts_.find(controlId);
  return it == texts_.end() ? std::u16string() : it->second;
}

void MemoryWindow::SetText(int controlId, std::u16string_view text) {
  std::lock_guard lock(mutex_);
  texts_[controlId] = std::u16string(text);
  // The current text is kept either way; keepHistory_ governs the log alone. The list methods
  // write texts_ directly, so their texts do not enter the history.
  if (keepHistory_) {
    history_[controlId].emplace_back(text);
  }
}

void MemoryWindow::ShowMessage(std::u16string_view text) {
  std::lock_guard lock(mutex_);
  shown_.push_back({Shown::Kind::kStandardBox, std::u16string(text), {}});
}

void MemoryWindow::ShowOwnMessage(std::u16string_view text) {
  std::lock_guard lock(mutex_);
  // Logged under its own kind, so ShownLog can tell the two boxes apart.
  shown_.push_back({Shown::Kind::kOwnBox, std::u16string(text), {}});
}

bool MemoryWindow::AskYesNo(std::u16string_view caption, std::u16string_view question) {
  std::lock_guard lock(mutex_);
  // The question is logged whatever the answer; nothing waits for a user.
  shown_.push_back({Shown::Kind::kQuestion, std::u16string(question), std::u16string(caption)});
  return answer_;
}

void MemoryWindow::OpenFolder(std::u16string_view path) {
  std::lock_guard lock(mutex_);
  opened_.emplace_back(path);
}

void MemoryWindow::ShowProgress(const RunProgress& progress) {
  std::lock_guard lock(mutex_);
  // Without keepHistory_ the update is dropped altogether, whereas messages and opened folders are
  // logged regardless.
  if (keepHistory_) {
    progress_.push_back(progress);
  }
}

void MemoryWindow::ShowPicture(const PictureTile& tile) {
  std::lock_guard lock(mutex_);
  if (keepHistory_) {
    pictures_.push_back(tile);
  }
}

std::vector<RunProgress> MemoryWindow::Progress() const {
  std::lock_guard lock(mutex_);
  return progress_;
}

std::vector<PictureTile> MemoryWindow::Pictures() const {
  std::lock_guard lock(mutex_);
  return pictures_;
}

void MemoryWindow::SetListItems(int controlId, const std::vector<ListItem>& items) {
  std::lock_guard lock(mutex_);
  // The new list replaces the old one with its selection, and the text is cleared to match.
  lists_[controlId] = List{items, -1};
  texts_[controlId].clear();
}

std::vector<ListItem> MemoryWindow::ListItems(int controlId) {
  std::lock_guard lock(mutex_);
  const auto it = lists_.find(controlId);
  return it == lists_.end() ? std::vector<ListItem>() : it->second.items;
}

void MemoryWindow::SetListSelection(int controlId, int index) {
  std::lock_guard lock(mutex_);
  // An ID without a list gets an empty one here, so any index given for it ends as -1.
  List& list = lists_[controlId];
  // With three entries, 0 to 2 select; 3 or -1 clears both the selection and the text.
  const bool inside = index >= 0 && static_cast<size_t>(index) < list.items.size();
  list.selection = inside ? index : -1;
  texts_[controlId] = inside ? list.items[static_cast<size_t>(index)].text : std::u16string();
}

int MemoryWindow::ListSelection(int controlId) {
  std::lock_guard lock(mutex_);
  const auto it = lists_.find(controlId);
  return it == lists_.end() ? -1 : it->second.selection;
}

void MemoryWindow::EnableControl(int controlId, bool enabled) {
  std::lock_guard lock(mutex_);
  enabled_[controlId] = enabled;
}

bool MemoryWindow::Enabled(int controlId) const {
  std::lock_guard lock(mutex_);
  const auto it = enabled_.find(controlId);
  return it == enabled_.end() || it->second;
}

void MemoryWindow::SetAnswer(bool yes) {
  std::lock_guard lock(mutex_);
  answer_ = yes;
}

std::vector<std::u16string> MemoryWindow::History(int controlId) const {
  std::lock_guard lock(mutex_);
  const auto it = history_.find(controlId);
  return it == history_.end() ? std::vector<std::u16string>() : it->second;
}

std::vector<std::u16string> MemoryWindow::Messages() const {
  std::lock_guard lock(mutex_);
  std::vector<std::u16string> texts;
  for (const Shown& shown : shown_) {
    // Questions share shown_ with the messages, so they are filtered out here while the order is
    // kept.
    if (shown.kind != Shown::Kind::kQuestion) {
      texts.push_back(shown.text);
    }
  }
  return texts;
}

std::vector<MemoryWindow::Shown> MemoryWindow::ShownLog() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

std::vector<std::u16string> MemoryWindow::OpenedFolders() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

}  // namespace tarnwick
