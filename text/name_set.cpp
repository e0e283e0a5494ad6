/*
 * Stores distinct names back to back in one buffer and finds them through a hash table with linear
 * probing. Names are numbered in order of insertion; that number indexes the offsets and hashes,
 * and a slot holds it plus one. Insert and Contains share SlotOf, which relies on Reserve to keep
 * free slots in the table.
 */
#include "text/name_set.h"

#include <functional>

namespace tarnwick {

NameSet::NameSet(const std::vector<std::u16string>& names) {
  size_t units = 0;
  for (const std::u16string& name : names) {
    units += name.size();
  }
  texts_.reserve(units);
  starts_.reserve(names.size() + 1);
  hashes_.reserve(names.size());
  Reserve(names.size());
  for (const std::u16string& name : names) {
    Insert(name);
  }
}

bool NameSet::Insert(std::u16string_view name) {
  const uint32_t hash = HashOf(name);
  size_t slot = SlotOf(name, hash);
  if (slots_.size() > 0 && slots_[slot] != 0) {
    return false;
  }
  const size_t count = Size();
  // The ninth name needs 18 slots and finds 16, so the table grows to 32. Growing moves entries,
  // which makes the earlier slot stale.
  if (2 * (count + 1) > slots_.size()) {
    Reserve(count + 1);
    slot = SlotOf(name, hash);
  }
  texts_.append(name);
  starts_.push_back(texts_.size());
  hashes_.push_back(hash);
  slots_[slot] = static_cast<uint32_t>(count + 1);
  return true;
}

bool NameSet::Contains(std::u16string_view name) const {
  return !slots_.empty() && slots_[SlotOf(name, HashOf(name))] != 0;
}

void NameSet::Clear() {
  std::u16string().swap(texts_);
  // The leading 0 must stay, since Size subtracts one from the count of starts.
  starts_.assign(1, 0);
  starts_.shrink_to_fit();
  std::vector<uint32_t>().swap(hashes_);
  std::vector<uint32_t>().swap(slots_);
}

uint32_t NameSet::HashOf(std::u16string_view name) {
  return static_cast<uint32_t>(std::hash<std::u16string_view>{}(name));
}

std::u16string_view NameSet::NameAt(size_t number) const {
  return std::u16string_view(texts_).substr(starts_[number], starts_[number + 1] - starts_[number]);
}

size_t NameSet::SlotOf(std::u16string_view name, uint32_t hash) const {
  if (slots_.empty()) {
    return 0;
  }
  const size_t mask = slots_.size() - 1;
  // The probe ends because a table at most half full has a free slot.
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const uint32_t entry = slots_[slot];
    if (entry == 0 || (hashes_[entry - 1] == hash && NameAt(entry - 1) == name)) {
      return slot;
    }
  }
}

void NameSet::Reserve(size_t count) {
  size_t size = 16;
  while (size < 2 * count) {
    size *= 2;
  }
  if (size <= slots_.size()) {
    return;
  }
  slots_.assign(size, 0);
  const size_t mask = size - 1;
  // The stored hashes are enough to place the names again; they are distinct, so no texts are
  // compared.
  for (size_t number = 0; number < hashes_.size(); ++number) {
    size_t slot = hashes_[number] & mask;
    while (slots_[slot] != 0) {
      slot = (slot + 1) & mask;
    }
    slots_[slot] = static_cast<uint32_t>(number + 1);
  }
}

}  // namespace tarnwick
