/*
 * Turns namespace items into identifier bytes and back. Writer walks an item's Publish and emits
 * "NSE", the "TPF0" header, the class name, then one name and typed value per property. Reading
 * parses every name/value pair into a map first, then asks the registry for a factory by class
 * name and runs Publish again with Reader, which assigns the matching values. The registry is
 * shared process-wide behind one mutex. The identifier helpers wrap item data as a one-element ID
 * list, or find it inside an ordinary or delegate element.
 */
#include "shell/nse/NSEItemStream.h"

#include <cstring>
#include <map>
#include <mutex>
#include <variant>

#include "common/CodePage.h"
#include "common/Utf.h"
#include "shell/nse/NSEItem.h"

// Items without the folder bit get index 0 and no answer flags. Folders get 4 when the open-icon
// flag is asked and 3 otherwise; GetIconModule answers "*" for those same items, so both numbers
// refer to the system image list.
int TNameSpaceItem::GetIconIndex(uint32_t flags, uint32_t& iconFlags) const {
  iconFlags = 0;
  if (!(GetAttributes() & nse::kAttrFolder)) return 0;
  return (flags & nse::kIconOpen) ? 4 : 3;  // the shell's open / closed folder icons
}

std::string TNameSpaceItem::GetIconModule() const {
  return (GetAttributes() & nse::kAttrFolder) ? "*" : std::string();
}

// Subclasses call this first so their own properties follow Tag. A Tag left out of the stream
// stays 0 when read back, so it still round-trips.
void TNameSpaceItem::Publish(TPropertyFiler& f) {
  // Name is published but never streamed; Tag is written by the writer only when not 0.
  f.Integer("Tag", Tag);
}

namespace nse {
namespace {

// The type byte written before each value. ReadValue accepts exactly these and rejects any other
// byte.
enum ValueType : uint8_t {
  vaInt8 = 2, vaInt16 = 3, vaInt32 = 4, vaString = 6, vaFalse = 8, vaTrue = 9,
  vaLString = 12, vaDate = 17, vaWString = 18, vaUTF8String = 20,
};

constexpr uint8_t kSignature[3] = {'N', 'S', 'E'};
constexpr uint8_t kStreamSignature[4] = {'T', 'P', 'F', '0'};

// Both are function-local statics, built on first use, so RegisterItemClass can run from other
// files' static initialisers whatever their order.
std::mutex& RegistryLock() {
  static std::mutex m;
  return m;
}
std::map<std::string, ItemFactory>& Registry() {
  static std::map<std::string, ItemFactory> r;
  return r;
}

bool IsAscii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// --- writing ---------------------------------------------------------------

class Writer final : public TPropertyFiler {
 public:
  explicit Writer(bool compact) : compact_(compact) {}
  std::vector<uint8_t> out;

  // One length byte, then the bytes. Class names and property names go through here too, not just
  // short values.
  void ShortString(const std::string& s) {
    out.push_back(static_cast<uint8_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
  }
  // Little-endian: 0x12345678 is written as 78 56 34 12.
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }

  void Integer(const char* name, int32_t& v) override {
    if (std::strcmp(name, "Tag") == 0 && v == 0) return;
    WriteInt(name, v);
  }
  void Unsigned(const char* name, uint32_t& v) override {
    WriteInt(name, static_cast<int32_t>(v));  // 2^31 and more: the negative value, same bits
  }
  void Boolean(const char* name, bool& v) override {
    ShortString(name);
    out.push_back(v ? vaTrue : vaFalse);
  }
  void AnsiString(const char* name, std::string& v) override {
    if (v.empty()) return;
    ShortString(name);
    WriteText(v);
  }
  // The UTF-16 form costs 2 bytes per unit, so text is kept as UTF-8 whenever that is shorter.
  // "abc" is 3 bytes against 6 and goes as text; three characters of 3 UTF-8 bytes each (9 bytes)
  // go as 6 bytes of UTF-16.
  void WideString(const char* name, std::string& v) override {
    if (v.empty()) return;
    ShortString(name);
    const std::u16string w = plat::Utf8ToUtf16(v);
    if (v.size() < 2 * w.size()) {
      WriteText(v);
      return;
    }
    out.push_back(vaWString);
    U32(static_cast<uint32_t>(w.size()));
    for (char16_t c : w) {
      out.push_back(static_cast<uint8_t>(c));
      out.push_back(static_cast<uint8_t>(c >> 8));
    }
  }
  // A date of 0 counts as unset and is left out, like empty strings. The 8 bytes are the double's
  // own in-memory bytes.
  void Date(const char* name, double& v) override {
    if (v == 0) return;
    ShortString(name);
    out.push_back(vaDate);
    uint8_t b[8];
    std::memcpy(b, &v, 8);
    out.insert(out.end(), b, b + 8);
  }
  bool Compact() const override { return compact_; }

 private:
  // Picks the smallest form that holds the value: 100 becomes vaInt8 64; 1000 becomes vaInt16 E8
  // 03; 70000 becomes vaInt32 with four bytes.
  void WriteInt(const char* name, int32_t v) {
    ShortString(name);
    if (v >= -128 && v <= 127) {
      out.push_back(vaInt8);
      out.push_back(static_cast<uint8_t>(v));
    } else if (v >= -32768 && v <= 32767) {
      out.push_back(vaInt16);
      out.push_back(static_cast<uint8_t>(v));
      out.push_back(static_cast<uint8_t>(v >> 8));
    } else {
      out.push_back(vaInt32);
      U32(static_cast<uint32_t>(v));
    }
  }
  // Plain ASCII as a short or long string, anything else as UTF-8.
  void WriteText(const std::string& v) {
    // A 300-byte ASCII text is too long for the one-byte length, so it goes as vaLString with a
    // 32-bit length.
    if (IsAscii(v) && v.size() <= 255) {
      out.push_back(vaString);
      ShortString(v);
    } else {
      out.push_back(IsAscii(v) ? vaLString : vaUTF8String);
      U32(static_cast<uint32_t>(v.size()));
      out.insert(out.end(), v.begin(), v.end());
    }
  }
  bool compact_;
};

// The zero byte after the properties reads back as an empty property name, which ends the reader's
// loop.
std::vector<uint8_t> WriteStream(TNameSpaceItem& item, bool compact) {
  Writer w(compact);
  w.out.insert(w.out.end(), kSignature, kSignature + 3);
  w.out.insert(w.out.end(), kStreamSignature, kStreamSignature + 4);
  w.ShortString(item.ClassName());
  w.ShortString("");  // component name
  item.Publish(w);
  w.out.push_back(0);  // end of properties
  w.out.push_back(0);  // end of (no) child components
  return std::move(w.out);
}

// --- reading ---------------------------------------------------------------

using Value = std::variant<int64_t, bool, std::string, double>;

// Reads forward over a fixed buffer and never beyond its n bytes. A failed read moves nothing.
class Cursor {
 public:
  Cursor(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  bool Take(size_t k, const uint8_t*& at) {
    // pos_ never exceeds n_, so n_ - pos_ cannot underflow. Comparing k with what remains also
    // avoids the wrap that pos_ + k could hit for a huge k.
    if (k > n_ - pos_) return false;
    at = p_ + pos_;
    pos_ += k;
    return true;
  }
  bool U8(uint8_t& v) {
    const uint8_t* at;
    if (!Take(1, at)) return false;
    v = *at;
    return true;
  }
  bool U32(uint32_t& v) {
    const uint8_t* at;
    if (!Take(4, at)) return false;
    // at[3] is widened before the shift by 24, so a set high bit cannot land in a signed int.
    v = at[0] | (at[1] << 8) | (at[2] << 16) | (uint32_t(at[3]) << 24);
    return true;
  }
  bool Bytes(size_t k, std::string& s) {
    const uint8_t* at;
    if (!Take(k, at)) return false;
    s.assign(reinterpret_cast<const char*>(at), k);
    return true;
  }
  bool ShortString(std::string& s) {
    uint8_t len;
    return U8(len) && Bytes(len, s);
  }

 private:
  const uint8_t* p_;
  size_t n_;
  size_t pos_ = 0;
};

// Bytes of a short or long string written by other producers may be in the ANSI code
// page; keep valid UTF-8 and convert the rest.
std::string NarrowText(std::string s) {
  // Text that is already valid UTF-8 is kept as is; only other bytes are converted from the ANSI
  // code page.
  if (plat::IsValidUtf8(s)) return s;
  return plat::AnsiToUtf8(s);
}

// Decodes one typed value after its type byte. Integers of every width become int64_t with their
// sign kept, and all text ends up as UTF-8.
bool ReadValue(Cursor& c, Value& v) {
  uint8_t type;
  if (!c.U8(type)) return false;
  const uint8_t* at;
  uint32_t len;
  std::string s;
  switch (type) {
    case vaInt8:
      if (!c.Take(1, at)) return false;
      v = int64_t(int8_t(at[0]));
      return true;
    case vaInt16:
      if (!c.Take(2, at)) return false;
      // The sign comes from the int16_t cast: FF FF reads as -1, not 65535.
      v = int64_t(int16_t(at[0] | (at[1] << 8)));
      return true;
    case vaInt32:
      if (!c.U32(len)) return false;
      v = int64_t(int32_t(len));
      return true;
    case vaFalse: v = false; return true;
    case vaTrue: v = true; return true;
    case vaString:
      if (!c.ShortString(s)) return false;
      v = NarrowText(std::move(s));
      return true;
    case vaLString:
    case vaUTF8String:
      if (!c.U32(len) || !c.Bytes(len, s)) return false;
      // vaUTF8String bytes are taken as they are; only vaLString goes through the ANSI check.
      v = type == vaUTF8String ? std::move(s) : NarrowText(std::move(s));
      return true;
    case vaWString: {
      // The len limit keeps len * 2 from overflowing where size_t is 32 bits.
      if (!c.U32(len) || len > SIZE_MAX / 2 || !c.Take(size_t(len) * 2, at)) return false;
      std::u16string w(len, u'\0');
      for (uint32_t i = 0; i < len; ++i) w[i] = char16_t(at[2 * i] | (at[2 * i + 1] << 8));
      v = plat::Utf16ToUtf8(w);
      return true;
    }
    case vaDate: {
      if (!c.Take(8, at)) return false;
      double d;
      std::memcpy(&d, at, 8);
      v = d;
      return true;
    }
    default:
      return false;  // a type we cannot size: the rest of the stream is unreadable
  }
}

// Assigns the values read to the item's published properties; mismatched kinds are skipped.
class Reader final : public TPropertyFiler {
 public:
  // Get returns null both for a missing name and for a value of another kind, so a string stored
  // under an integer property leaves the field as the factory set it.
  explicit Reader(std::map<std::string, Value>& values) : values_(values) {}
  void Integer(const char* name, int32_t& v) override {
    if (auto* x = Get<int64_t>(name)) v = static_cast<int32_t>(*x);
  }
  void Unsigned(const char* name, uint32_t& v) override {
    // Undoes the writer's reinterpretation: a stored -1 comes back as 0xFFFFFFFF.
    if (auto* x = Get<int64_t>(name)) v = static_cast<uint32_t>(*x);
  }
  void Boolean(const char* name, bool& v) override {
    if (auto* x = Get<bool>(name)) v = *x;
  }
  void AnsiString(const char* name, std::string& v) override {
    if (auto* x = Get<std::string>(name)) v = *x;
  }
  // Every text in the map is already UTF-8, so wide and narrow properties read the same way.
  void WideString(const char* name, std::string& v) override { AnsiString(name, v); }
  void Date(const char* name, double& v) override {
    if (auto* x = Get<double>(name)) v = *x;
  }

 private:
  template <typename T>
  const T* Get(const char* name) {
    auto it = values_.find(name);
    return it == values_.end() ? nullptr : std::get_if<T>(&it->second);
  }
  std::map<std::string, Value>& values_;
};

}  // namespace

// Registering a class name a second time replaces its earlier factory.
void RegisterItemClass(const std::string& className, ItemFactory factory) {
  std::lock_guard<std::mutex> lock(RegistryLock());
  Registry()[className] = std::move(factory);
}

// Tries the full stream first and the compact one only when that is too big. kRoom is 65531, so a
// 70000-byte full stream that compacts to 60000 is kept compact, and one that stays larger gives
// empty data.
std::vector<uint8_t> WriteItemData(TNameSpaceItem& item) {
  // Leave room for cb and the terminator of the one-element list.
  constexpr size_t kRoom = kMaxIdSize - 4;
  auto data = WriteStream(item, false);
  if (data.size() > kRoom) data = WriteStream(item, true);
  if (data.size() > kRoom) data.clear();
  return data;
}

// Any truncated value or unknown type byte rejects the whole data before a factory is looked up.
// The component name is read and ignored. A property name that appears twice keeps its last value.
std::unique_ptr<TNameSpaceItem> ReadItemData(const uint8_t* data, size_t size) {
  Cursor c(data, size);
  const uint8_t* at;
  if (!c.Take(3, at) || std::memcmp(at, kSignature, 3) != 0) return nullptr;
  if (!c.Take(4, at) || std::memcmp(at, kStreamSignature, 4) != 0) return nullptr;
  std::string className, componentName;
  if (!c.ShortString(className) || !c.ShortString(componentName)) return nullptr;

  std::map<std::string, Value> values;
  for (;;) {
    std::string prop;
    if (!c.ShortString(prop)) return nullptr;
    if (prop.empty()) break;  // end of properties
    Value v;
    if (!ReadValue(c, v)) return nullptr;
    values[prop] = std::move(v);
  }

  // The factory is copied out and called after the lock is released. The mutex is not recursive,
  // so a factory that calls RegisterItemClass cannot deadlock.
  ItemFactory factory;
  {
    std::lock_guard<std::mutex> lock(RegistryLock());
    auto it = Registry().find(className);
    if (it == Registry().end()) return nullptr;
    factory = it->second;
  }
  std::unique_ptr<TNameSpaceItem> item = factory();
  if (!item) return nullptr;
  Reader r(values);
  item->Publish(r);
  return item;
}

// 100 bytes of data give cb = 102 (bytes 66 00), then the data, then 00 00, for 104 bytes in all.
// Data of more than 65531 bytes is refused.
std::vector<uint8_t> BuildIdList(const std::vector<uint8_t>& itemData) {
  std::vector<uint8_t> id;
  if (itemData.empty() || itemData.size() + 4 > kMaxIdSize) return id;
  const size_t cb = itemData.size() + 2;
  id.reserve(cb + 2);
  id.push_back(static_cast<uint8_t>(cb));
  id.push_back(static_cast<uint8_t>(cb >> 8));
  id.insert(id.end(), itemData.begin(), itemData.end());
  id.push_back(0);
  id.push_back(0);
  return id;
}

const uint8_t* StripIDFPidl(const uint8_t* id, size_t size) {
  // Elements shorter than 4 bytes, or without the marker, come back unchanged; IsIDFPidl relies on
  // that.
  if (id && size >= 4 && id[2] == 0x61 && id[3] == 0x03) return id + 4;
  return id;
}

bool IsIDFPidl(const uint8_t* id, size_t size) { return StripIDFPidl(id, size) != id; }

// Bounds come from the element's own cb, which must not exceed size. An ordinary element yields
// the cb - 2 bytes after the length field. The delegate test is made within cb, so its marker must
// lie inside the element.
std::optional<std::pair<const uint8_t*, size_t>> ItemDataOf(const uint8_t* id, size_t size) {
  if (!id || size < 2) return std::nullopt;
  const size_t cb = id[0] | (id[1] << 8);
  if (cb < 5 || cb > size) return std::nullopt;  // the element must hold cb and "NSE"
  if (IsIDFPidl(id, cb)) {
    // Delegate item: our length at offset 4 counts the item data alone, which starts at 6.
    if (cb < 6) return std::nullopt;
    // For cb = 50, n may be from 3 up to 44, and the data must begin with "NSE" at offset 6.
    const size_t n = id[4] | (id[5] << 8);
    if (n < 3 || n > cb - 6) return std::nullopt;
    if (std::memcmp(id + 6, kSignature, 3) != 0) return std::nullopt;
    return std::make_pair(id + 6, n);
  }
  if (std::memcmp(id + 2, kSignature, 3) != 0) return std::nullopt;
  return std::make_pair(id + 2, cb - 2);
}

bool IsValidSimplePidl(const uint8_t* id, size_t size) { return ItemDataOf(id, size).has_value(); }

// The allocator's header bytes are left untouched. With 40 bytes of data, cb must be at least 46.
bool PlaceDelegateItemData(uint8_t* id, const std::vector<uint8_t>& itemData) {
  if (!id || itemData.empty()) return false;
  // The allocator's element must hold its own header and all of the data.
  const size_t cb = id[0] | (id[1] << 8);
  if (cb < kDelegateHeader + itemData.size()) return false;
  std::memcpy(id + kDelegateHeader, itemData.data(), itemData.size());
  return true;
}

}  // namespace nse
