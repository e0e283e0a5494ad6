#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "extract/rule_set.h"

namespace tarnwick {

// The filters of a rule set, as every rule set applies them to each address it finds:
// rule.kinclude and rule.kexclude may each list alternatives separated by "|"; an address is
// kept when it contains any include alternative and dropped when it contains any exclude
// alternative (empty alternatives count for nothing). A kept address then gets the
// replacements of kold/knew. Views into rule, which must outlive the filter.
class AddressFilter {
 public:
  explicit AddressFilter(const RuleSet& rule);

  // False when address is dropped; otherwise true, with the replacements made in address.
  bool Apply(std::u16string& address) const;

 private:
  std::vector<std::u16string_view> includes_;
  std::vector<std::u16string_view> excludes_;
  std::vector<std::pair<std::u16string_view, std::u16string_view>> replacements_;
};

// The stretch of text that rule.htmlstart and rule.htmlend bound: after the first htmlstart
// and before the first htmlend after that, as CutAfter and CutBefore leave it. begin and end
// are indices into text.
struct TextStretch {
  size_t begin = 0;
  size_t end = 0;
};
TextStretch RuleStretch(std::u16string_view text, const RuleSet& rule);

}  // namespace tarnwick
