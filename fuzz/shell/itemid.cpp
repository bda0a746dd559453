// Item identifiers come from shortcuts, history and other processes: any bytes.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "shell/nse/NSEItem.h"
#include "shell/nse/NSEItemStream.h"

namespace {
// An item class with one field of each filer kind (boolean, integer, wide and ANSI string,
// unsigned, date), filed under names the archive items also publish, two of them as a different
// kind (Crc, WholePath).
class TFuzzItem : public TNameSpaceItem {
 public:
  const char* ClassName() const override { return "TFuzzItem"; }
  void Publish(TPropertyFiler& f) override {
    TNameSpaceItem::Publish(f);
    f.Boolean("ValidObject", b);
    f.Integer("ImageIndex", i);
    f.WideString("FileName", s);
    f.Unsigned("Crc", u);
    f.Date("Date", d);
    f.AnsiString("WholePath", a);
  }
  bool b = false;
  int32_t i = 0;
  uint32_t u = 0;
  double d = 0;
  std::string s, a;
};
// Runs during static initialisation, so the class name is registered before the first input is
// read.
const bool registered = [] {
  nse::RegisterItemClass("TFuzzItem", [] { return std::make_unique<TFuzzItem>(); });
  return true;
}();
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (auto span = nse::ItemDataOf(data, size)) {
    if (auto item = nse::ReadItemData(span->first, span->second)) {
      auto again = nse::WriteItemData(*item);  // what we read must write back
      (void)again;
    }
  }
  return 0;
}
