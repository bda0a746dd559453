// ARC's first crunched methods (5-7): LZW with a fixed 12-bit code, where a string's code is
// the slot a hash of (prefix code, next byte) picks in a 4096-entry table. The decoder has
// to build the same table the writer did, collisions included: a taken slot sends the
// search to the end of that slot's chain, then 101 slots on, then to the next free slot.
#include <cstring>
#include <memory>
#include <vector>

#include "engine/arc/vroArcDecode.h"
#include "engine/core/vroError.h"

namespace vro {

namespace {

constexpr uint32_t kTableSize = 4096;
constexpr uint16_t kNoPrefix = 0xFFFF;

class CrunchTable {
 public:
  explicit CrunchTable(bool newHash) : newHash_(newHash) {
    for (uint32_t c = 0; c < 256; ++c) Add(kNoPrefix, static_cast<uint8_t>(c));
  }

  bool Full() const { return entries_ >= kTableSize; }

  void Add(uint16_t prefix, uint8_t follower) {
    const uint32_t slot = FreeSlot(prefix, follower);
    Entry& e = tab_[slot];
    e.used = true;
    e.next = 0;
    e.prefix = prefix;
    e.follower = follower;
    ++entries_;
  }

  struct Entry {
    bool used = false;
    uint16_t next = 0;  // the collision chain; 0 ends it
    uint16_t prefix = 0;
    uint8_t follower = 0;
  };
  const Entry& operator[](uint32_t code) const { return tab_[code]; }

 private:
  uint32_t Hash(uint16_t prefix, uint8_t follower) const {
    const uint32_t sum = (uint32_t(prefix) + follower) & 0xFFFF;
    if (newHash_) return (sum * 15073u) & 0xFFF;
    const uint32_t v = (sum | 0x0800) & 0xFFFF;
    return ((v * v) >> 6) & 0xFFF;
  }

  // Only called while a slot is free (Full() is false).
  uint32_t FreeSlot(uint16_t prefix, uint8_t follower) {
    uint32_t slot = Hash(prefix, follower);
    if (!tab_[slot].used) return slot;
    for (uint32_t guard = 0; tab_[slot].next && guard < kTableSize; ++guard) slot = tab_[slot].next;
    uint32_t free = (slot + 101) & 0xFFF;
    while (tab_[free].used) free = (free + 1) & 0xFFF;
    tab_[slot].next = static_cast<uint16_t>(free);
    return free;
  }

  bool newHash_;
  Entry tab_[kTableSize];
  uint32_t entries_ = 0;
};

// Codes are 12 bits, most significant first: three bytes hold two codes.
class CodeReader12 {
 public:
  explicit CodeReader12(ByteSource& in) : in_(in) {}
  bool Get(uint32_t& code) {
    uint8_t b;
    if (!Byte(b)) return false;
    if (half_) {
      half_ = false;
      code = (uint32_t(saved_) << 8) | b;
      return true;
    }
    uint8_t b2;
    if (!Byte(b2)) return false;
    code = (uint32_t(b) << 4) | (b2 >> 4);
    saved_ = b2 & 0x0F;
    half_ = true;
    return true;
  }

 private:
  bool Byte(uint8_t& b) {
    if (at_ == avail_) {
      avail_ = in_.Read(buf_, sizeof buf_);
      at_ = 0;
      if (!avail_) return false;
    }
    b = buf_[at_++];
    return true;
  }
  ByteSource& in_;
  uint8_t buf_[65536];
  size_t at_ = 0, avail_ = 0;
  uint8_t saved_ = 0;
  bool half_ = false;
};

}  // namespace

void ArcUncrunch(ByteSource& in, ByteSink& out, bool newHash) {
  auto table = std::make_unique<CrunchTable>(newHash);
  auto codes = std::make_unique<CodeReader12>(in);
  const CrunchTable& t = *table;
  std::vector<uint8_t> stack(kTableSize);
  std::vector<uint8_t> obuf;
  obuf.reserve(1 << 16);

  uint32_t old;
  if (!codes->Get(old)) return;
  uint8_t first = t[old].follower;
  obuf.push_back(first);
  uint32_t code;
  while (codes->Get(code)) {
    const uint32_t inCode = code;
    size_t sp = 0;
    if (!t[code].used) {
      // The string being defined by this very step: the previous one and its first byte.
      stack[sp++] = first;
      code = old;
    }
    while (t[code].prefix != kNoPrefix) {
      if (sp == stack.size()) throw E_RAISE(25305);  // "Stack overflow": a looping chain
      stack[sp++] = t[code].follower;
      code = t[code].prefix;
      if (code >= kTableSize) throw E_RAISE(E_CORRUPTINPUT);
    }
    if (sp == stack.size()) throw E_RAISE(25305);
    stack[sp++] = first = t[code].follower;
    while (sp) obuf.push_back(stack[--sp]);
    if (obuf.size() >= (1 << 16) - kTableSize) {
      out.Write(obuf.data(), obuf.size());
      obuf.clear();
    }
    if (!table->Full()) table->Add(static_cast<uint16_t>(old), first);
    old = inCode;
  }
  if (!obuf.empty()) out.Write(obuf.data(), obuf.size());
}

}  // namespace vro
