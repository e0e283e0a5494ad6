/*
 * Parses numbers out of control text and keeps a window's controls in memory. GetNumber reads
 * through the virtual GetText, so the parsing is the same whatever holds the text. The
 * MemoryWindow methods share one mutex and return copies, so a caller's result does not change
 * with later writes.
 */
#include "extract/window_ops.h"

#include "text/text_toolkit.h"

namespace tarnwick {

uint32_t WindowOps::GetNumber(int controlId) {
  return ParseUnsignedNumber(GetText(controlId));
}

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
    // Tested at each digit, so value is at most 4294967295 before the next multiplication and the
    // 64-bit sum cannot wrap. "4294967296" returns 0 at its last digit.
    if (value > 0xFFFFFFFFull) {
      return 0;
    }
  }
  // "  42px" gives 42.
  return any ? static_cast<uint32_t>(value) : 0;
}

std::u16string MemoryWindow::GetText(int controlId) {
  std::lock_guard lock(mutex_);
  const auto it = texts_.find(controlId);
  return it == texts_.end() ? std::u16string() : it->second;
}

void MemoryWindow::SetText(int controlId, std::u16string_view text) {
  std::lock_guard lock(mutex_);
  texts_[controlId] = std::u16string(text);
  if (keepHistory_) {
    history_[controlId].emplace_back(text);
  }
}

void MemoryWindow::ShowMessage(std::u16string_view text) {
  std::lock_guard lock(mutex_);
  messages_.emplace_back(text);
}

void MemoryWindow::OpenFolder(std::u16string_view path) {
  std::lock_guard lock(mutex_);
  opened_.emplace_back(path);
}

std::vector<std::u16string> MemoryWindow::History(int controlId) const {
  std::lock_guard lock(mutex_);
  const auto it = history_.find(controlId);
  return it == history_.end() ? std::vector<std::u16string>() : it->second;
}

std::vector<std::u16string> MemoryWindow::Messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

std::vector<std::u16string> MemoryWindow::OpenedFolders() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

}  // namespace tarnwick
