#include "engine/core/vroWildcard.h"

#include <cstdint>

#include "engine/core/vroText.h"

namespace vro {

void TInternalMask::Compile(std::string_view mask) {
  items_.clear();
  bool star = false;
  for (char32_t c : DecodeUtf8(mask)) {
    if (c == U'*') {
      star = true;
    } else if (c == U'?') {
      // A "?" straight after "*" is dropped: a*?b behaves as a*b.
      if (!star) items_.push_back({0, true, false});
    } else {
      items_.push_back({FoldCase(c), false, star});
      star = false;
    }
  }
  items_.push_back({0, false, star});  // terminator
  endsWithDot_ = !mask.empty() && mask.back() == '.';
}

bool TInternalMask::MatchCodes(const std::u32string& name) const {
  const size_t last = items_.size() - 1;
  size_t i = 0, n = 0;
  size_t starItem = SIZE_MAX, starPos = 0;
  for (;;) {
    if (items_[i].star) {
      starItem = i;
      starPos = n;
    }
    bool ok;
    if (i == last) {
      if (items_[i].star || n == name.size()) return true;
      ok = false;
    } else {
      ok = n < name.size() && (items_[i].any || items_[i].ch == FoldCase(name[n]));
    }
    if (ok) {
      ++i;
      ++n;
      continue;
    }
    // Let the last "*" swallow one more character and retry from the item after it.
    if (starItem == SIZE_MAX || starPos >= name.size()) return false;
    i = starItem;
    n = starPos + 1;  // starPos is re-recorded as n when item i is revisited
  }
}

bool TInternalMask::Matches(std::string_view name) const {
  if (items_.empty()) return name.empty();
  std::u32string codes = DecodeUtf8(name);
  if (endsWithDot_ && name.find('.') == std::string_view::npos) codes.push_back(U'.');
  return MatchCodes(codes);
}

bool MatchesMask(std::string_view mask, std::string_view name) {
  return TInternalMask(mask).Matches(name);
}

bool HasWildcards(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

}  // namespace vro
