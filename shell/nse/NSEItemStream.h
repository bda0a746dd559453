// Item identifiers that carry the whole item: the "NSE" signature followed by the item's
// published properties in the component streaming format ("TPF0"). Any folder object can
// rebuild an item from its identifier alone, in any process, at any time.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TNameSpaceItem;

// Visits an item's published properties in declaration order, the base class's first.
// The same visit writes a stream (values are read) and reads one (values are assigned).
class TPropertyFiler {
 public:
  virtual ~TPropertyFiler() = default;
  virtual void Integer(const char* name, int32_t& v) = 0;
  virtual void Unsigned(const char* name, uint32_t& v) = 0;
  virtual void Boolean(const char* name, bool& v) = 0;
  // Texts are UTF-8 inside; "Ansi" and "Wide" only choose the stored encoding.
  virtual void AnsiString(const char* name, std::string& v) = 0;
  virtual void WideString(const char* name, std::string& v) = 0;
  virtual void Date(const char* name, double& v) = 0;
  // True while writing a stream that must stay small: long optional texts are left out.
  virtual bool Compact() const { return false; }
};

namespace nse {

constexpr size_t kMaxIdSize = 65535;  // an identifier's cb field is 16 bits

using ItemFactory = std::function<std::unique_ptr<TNameSpaceItem>()>;
// Item classes that can be rebuilt from a stream; each application registers its own.
void RegisterItemClass(const std::string& className, ItemFactory factory);

// The item data of an identifier: "NSE" + the item stream. Empty when even the compact
// form would not fit in an identifier.
std::vector<uint8_t> WriteItemData(TNameSpaceItem& item);
// Rebuilds an item from item data ("NSE" + stream). No item for foreign or damaged data.
std::unique_ptr<TNameSpaceItem> ReadItemData(const uint8_t* data, size_t size);

// An ordinary one-element ID list: cb, item data, a 16-bit 0 terminator.
std::vector<uint8_t> BuildIdList(const std::vector<uint8_t>& itemData);
// Where the framework's identifier starts inside an element: the element itself, or 4 bytes
// on for a delegate item (bytes 0x61 0x03 at offsets 2 and 3). `size` bounds the element.
const uint8_t* StripIDFPidl(const uint8_t* id, size_t size);
bool IsIDFPidl(const uint8_t* id, size_t size);
bool IsValidSimplePidl(const uint8_t* id, size_t size);
// The item data of an element (ordinary or delegate), bounded by the element's own cb and by
// `size`; nullopt when it is not ours or not whole.
std::optional<std::pair<const uint8_t*, size_t>> ItemDataOf(const uint8_t* id, size_t size);

// Delegate form: when the shell gives a folder an item allocator, identifiers come from it.
// Asked for N bytes, it answers an element whose first 6 bytes are its own (the size, the
// 0x61 0x03 marker and N); the item data goes behind them. False, and nothing written,
// when the element's size field says it cannot hold the data.
constexpr size_t kDelegateHeader = 6;
bool PlaceDelegateItemData(uint8_t* id, const std::vector<uint8_t>& itemData);

}  // namespace nse
