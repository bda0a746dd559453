#include "engine/core/vroPeResource.h"

#include <vector>

#include "common/Utf.h"
#include "engine/core/vroBytes.h"

namespace vro {
namespace {

constexpr uint32_t kRtString = 6;
constexpr int kMaxSections = 96;

struct Section {
  uint32_t Rva, Size, FileOffset;
};

class PeImage {
 public:
  explicit PeImage(RandomAccess& in) : in_(in) {}

  bool Open() {
    uint8_t dos[64];
    if (!in_.ReadExact(0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return false;
    const uint32_t pe = Get32(dos + 0x3C);
    uint8_t coff[24];
    if (!in_.ReadExact(pe, coff, sizeof coff) || Get32(coff) != 0x00004550) return false;
    const uint16_t nSections = Get16(coff + 6);
    const uint16_t optSize = Get16(coff + 20);
    if (nSections > kMaxSections || optSize < 2) return false;
    std::vector<uint8_t> opt(optSize);
    const uint64_t optAt = uint64_t{pe} + 24;
    if (!in_.ReadExact(optAt, opt.data(), opt.size())) return false;
    // The data directories start at 96 (PE32) or 112 (PE32+); the resource one is third.
    const uint16_t magic = Get16(opt.data());
    const size_t dirs = magic == 0x20B ? 112 : magic == 0x10B ? 96 : 0;
    if (!dirs || dirs + 3 * 8 > opt.size()) return false;
    resRva_ = Get32(opt.data() + dirs + 2 * 8);
    if (!resRva_) return false;
    const uint64_t secAt = optAt + optSize;
    for (uint16_t i = 0; i < nSections; ++i) {
      uint8_t s[40];
      if (!in_.ReadExact(secAt + uint64_t{i} * 40, s, sizeof s)) return false;
      const uint32_t vsize = Get32(s + 8), rva = Get32(s + 12), rawSize = Get32(s + 16);
      sections_.push_back({rva, vsize > rawSize ? vsize : rawSize, Get32(s + 20)});
    }
    return Map(resRva_, 16, resBase_);
  }

  // The file offset of n bytes at an RVA, when they lie in one section and in the file.
  bool Map(uint32_t rva, uint32_t n, uint64_t& off) const {
    for (const Section& s : sections_) {
      if (rva >= s.Rva && uint64_t{rva} + n <= uint64_t{s.Rva} + s.Size) {
        off = uint64_t{s.FileOffset} + (rva - s.Rva);
        return off + n <= in_.Size();
      }
    }
    return false;
  }

  // The entry of a resource directory (offset relative to the resource root) whose id
  // is `id`, or the first entry when id is 0. Answers the entry's target offset and kind.
  bool Find(uint32_t dirOff, uint32_t id, uint32_t& target, bool& subdir) {
    uint8_t h[16];
    if (!in_.ReadExact(resBase_ + dirOff, h, sizeof h)) return false;
    const uint32_t count = uint32_t{Get16(h + 12)} + Get16(h + 14);
    for (uint32_t i = 0; i < count && i < 4096; ++i) {
      uint8_t e[8];
      if (!in_.ReadExact(resBase_ + dirOff + 16 + uint64_t{i} * 8, e, sizeof e)) return false;
      const uint32_t name = Get32(e);
      if (id != 0 && ((name & 0x80000000u) || name != id)) continue;
      const uint32_t t = Get32(e + 4);
      subdir = t & 0x80000000u;
      target = t & 0x7FFFFFFFu;
      return true;
    }
    return false;
  }

  // The data of a string-table block: RVA and size from its data entry.
  bool BlockData(uint32_t block, std::vector<uint8_t>& data) {
    uint32_t t = 0;
    bool sub = false;
    if (!Find(0, kRtString, t, sub) || !sub) return false;
    if (!Find(t, block, t, sub) || !sub) return false;
    if (!Find(t, 0, t, sub) || sub) return false;  // first language
    uint8_t e[16];
    if (!in_.ReadExact(resBase_ + t, e, sizeof e)) return false;
    const uint32_t rva = Get32(e), size = Get32(e + 4);
    uint64_t off = 0;
    if (size > (1u << 20) || !Map(rva, size, off)) return false;
    data.resize(size);
    return in_.ReadExact(off, data.data(), size);
  }

 private:
  RandomAccess& in_;
  std::vector<Section> sections_;
  uint32_t resRva_ = 0;
  uint64_t resBase_ = 0;
};

}  // namespace

bool ReadPeString(RandomAccess& in, uint32_t id, size_t maxChars, std::string& out) {
  out.clear();
  PeImage pe(in);
  std::vector<uint8_t> data;
  if (!pe.Open() || !pe.BlockData(id / 16 + 1, data)) return false;
  // A block holds 16 strings, each a 16-bit length followed by that many UTF-16 units.
  size_t at = 0;
  for (uint32_t i = 0; i < id % 16; ++i) {
    if (at + 2 > data.size()) return false;
    at += 2 + size_t{Get16(&data[at])} * 2;
  }
  if (at + 2 > data.size()) return false;
  const size_t len = Get16(&data[at]);
  at += 2;
  if (at + len * 2 > data.size()) return false;
  std::u16string s;
  for (size_t i = 0; i < len && i < maxChars; ++i) s += static_cast<char16_t>(Get16(&data[at + i * 2]));
  out = plat::Utf16ToUtf8(s);
  return true;
}

}  // namespace vro
