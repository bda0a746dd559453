#include "engine/vroGzipHeader.h"

#include "engine/vroCRC.h"
#include "engine/vroError.h"

namespace vro {
namespace {

// Pulls header bytes one at a time, keeping the CRC of everything read for FHCRC.
class HeaderBytes {
 public:
  explicit HeaderBytes(ByteSource& in) : in_(in) {}
  uint8_t Byte() {
    uint8_t c;
    if (in_.Read(&c, 1) != 1) throw E_RAISE(E_UNEXPECTEDEOF, "gzip header");
    crc_.Update(&c, 1);
    ++count_;
    return c;
  }
  uint32_t Le(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= static_cast<uint32_t>(Byte()) << (8 * i);
    return v;
  }
  // A NUL-terminated string of any length; only the first `keep` bytes are kept.
  std::string Zstring(size_t keep) {
    std::string s;
    for (uint8_t c; (c = Byte()) != 0;)
      if (s.size() < keep) s.push_back(static_cast<char>(c));
    return s;
  }
  uint32_t Crc() const { return crc_.Value; }
  uint64_t Count() const { return count_; }

 private:
  ByteSource& in_;
  TCrc32 crc_;
  uint64_t count_ = 0;
};

constexpr size_t kMaxKept = 65536;  // a longer stored name or comment is read past, not kept

}  // namespace

GzipHeader GzipReadHeader(ByteSource& in) {
  HeaderBytes r(in);
  GzipHeader h;
  const uint8_t m0 = r.Byte(), m1 = r.Byte();
  const uint8_t magic[2] = {m0, m1};
  if (!GzipMagic(magic)) throw E_RAISE(E_BADHEADER, "no gzip magic");
  h.Magic2 = m1;
  h.Method = r.Byte();
  h.Flags = r.Byte();
  h.MTime = r.Le(4);
  h.ExtraFlags = r.Byte();
  h.OS = r.Byte();
  if (h.Method != 8) throw E_RAISE(E_UNSUPPORTEDMETHOD, "gzip method " + std::to_string(h.Method));
  if (h.Flags & kGzFEncrypted) throw E_RAISE(25290);  // "Password protected"
  if (h.Flags & kGzFReserved) throw E_RAISE(E_BADHEADER, "reserved gzip flags");
  if (h.Flags & kGzFExtra)
    for (uint32_t n = r.Le(2); n; --n) r.Byte();
  if (h.Flags & kGzFName) {
    h.HasName = true;
    h.Name = r.Zstring(kMaxKept);
  }
  if (h.Flags & kGzFComment) h.Comment = r.Zstring(kMaxKept);
  if (h.Flags & kGzFHcrc) {
    // RFC 1952 made bit 1 the header CRC; gzip 0.x used it for a multi-part file, the two
    // bytes then holding the part number. Bytes that are not the CRC tell the old form.
    const uint32_t expect = r.Crc() & 0xFFFF;
    if (r.Le(2) != expect) throw E_RAISE(kGzMultiPart, "gzip flag bit 1 without a matching header CRC");
  }
  h.Size = r.Count();
  return h;
}

std::vector<uint8_t> GzipBuildHeader(const std::string& name, uint32_t mtime) {
  if (name.find('\0') != std::string::npos) throw E_RAISE(E_BADFILENAME, name);
  std::vector<uint8_t> h;
  h.reserve(11 + name.size());
  for (uint8_t c : {uint8_t{0x1F}, uint8_t{0x8B}, uint8_t{8}, uint8_t(name.empty() ? 0 : kGzFName)}) h.push_back(c);
  for (int i = 0; i < 4; ++i) h.push_back(static_cast<uint8_t>(mtime >> (8 * i)));
  h.push_back(0);  // extra flags
  h.push_back(0);  // OS
  for (char c : name) h.push_back(static_cast<uint8_t>(c));
  if (!name.empty()) h.push_back(0);
  return h;
}

}  // namespace vro
