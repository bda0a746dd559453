// The engine's wildcard masks ("*" any run, "?" one character, letters without regard to
// case). Matching runs in O(name x mask) at worst: only the last "*" is ever backtracked to,
// which gives the same answers as trying every "*" position.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace vro {

class TInternalMask {
 public:
  TInternalMask() = default;
  explicit TInternalMask(std::string_view mask) { Compile(mask); }
  void Compile(std::string_view mask);
  // When the mask ends with "." and the name has no ".", the name is matched with "."
  // appended, so "*." selects names without extension.
  bool Matches(std::string_view name) const;

 private:
  struct Item {
    char32_t ch;      // folded literal; 0 with `any` set for "?"
    bool any;         // "?"
    bool star;        // a "*" came before this item
  };
  bool MatchCodes(const std::u32string& name) const;
  std::vector<Item> items_;  // the last item is the end-of-name terminator
  bool endsWithDot_ = false;
};

bool MatchesMask(std::string_view mask, std::string_view name);
bool HasWildcards(std::string_view s);

}  // namespace vro
