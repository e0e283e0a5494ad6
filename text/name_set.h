#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// A set of texts (the file names of a picture list), held in a few blocks: the texts one after
// the other in one buffer, and an open table of their numbers. For many short names it takes a
// fraction of a set of strings (no node and no string block per name), and it is made and freed
// in a few steps.
class NameSet {
 public:
  NameSet() = default;
  // The set of the given names (a repeated one is held once).
  explicit NameSet(const std::vector<std::u16string>& names);

  // Adds name; false when it was in the set already.
  bool Insert(std::u16string_view name);
  bool Contains(std::u16string_view name) const;
  // The names in the set.
  size_t Size() const { return starts_.size() - 1; }
  void Clear();

 private:
  static uint32_t HashOf(std::u16string_view name);
  std::u16string_view NameAt(size_t number) const;
  // The slot that holds name, or else the free slot where it would go.
  size_t SlotOf(std::u16string_view name, uint32_t hash) const;
  // Makes room for count names: the table stays at most half full.
  void Reserve(size_t count);

  std::u16string texts_;           // every name, one after the other
  std::vector<size_t> starts_{0};  // where each name starts in texts_, then where the last ends
  std::vector<uint32_t> hashes_;   // the hash of each name
  std::vector<uint32_t> slots_;    // 0: free; else the number of a name plus one
};

}  // namespace tarnwick
