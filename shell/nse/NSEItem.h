// The base of every item a namespace folder shows. Items are never stored by the folder:
// they travel inside their identifiers (NSEItemStream.h) and are rebuilt on demand.
#pragma once
#include <cstdint>
#include <string>

#include "shell/nse/NSEItemStream.h"

class TNameSpaceItem {
 public:
  virtual ~TNameSpaceItem() = default;
  virtual const char* ClassName() const = 0;
  // Published properties, base class first. `Name` is never written; `Tag` only when not 0.
  virtual void Publish(TPropertyFiler& f);
  // 16-bit comparison result for a column: negative, 0 or positive. The base answers the
  // code part of E_FAIL, as items that cannot compare do.
  virtual int16_t CompareItems(int column, const TNameSpaceItem& other) const { return 0x4005; }

  std::string Name;
  int32_t Tag = 0;
};
