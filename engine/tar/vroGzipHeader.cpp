#include "engine/tar/vroGzipHeader.h"

#include <cstring>

#include "engine/core/vroCRC.h"
#include "engine/core/vroError.h"

namespace vro {
namespace {

// Takes header bytes out of the read buffer, a block at a time for the fields of any length,
// keeping the CRC of everything read for FHCRC.
class HeaderBytes {
 public:
  explicit HeaderBytes(BufferedSource& in) : in_(in) {}
  uint32_t Le(size_t n) {
    if (!in_.Ensure(n)) throw E_RAISE(E_UNEXPECTEDEOF, "gzip header");
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) v |= static_cast<uint32_t>(in_.Data()[i]) << (8 * i);
    Consume(n);
    return v;
  }
  uint8_t Byte() { return static_cast<uint8_t>(Le(1)); }
  void Skip(uint64_t n) {
    while (n) {
      const size_t k = static_cast<size_t>(std::min<uint64_t>(n, Fill()));
      Consume(k);
      n -= k;
    }
  }
  // A NUL-terminated string of any length: its first `keep` bytes, `whole` telling
  // whether that was all of it.
  std::string Zstring(size_t keep, bool& whole) {
    std::string s;
    uint64_t length = 0;
    for (;;) {
      const size_t avail = Fill();
      const uint8_t* p = in_.Data();
      const auto* nul = static_cast<const uint8_t*>(std::memchr(p, 0, avail));
      const size_t len = nul ? static_cast<size_t>(nul - p) : avail;
      if (s.size() < keep) s.append(reinterpret_cast<const char*>(p), std::min(len, keep - s.size()));
      length += len;
      Consume(len + (nul ? 1 : 0));
      if (nul) {
        whole = length <= keep;
        return s;
      }
    }
  }
  uint32_t Crc() const { return crc_.Value; }
  uint64_t Count() const { return count_; }

 private:
  size_t Fill() {
    if (!in_.Fill()) throw E_RAISE(E_UNEXPECTEDEOF, "gzip header");
    return in_.Available();
  }
  void Consume(size_t n) {
    crc_.Update(in_.Data(), n);
    count_ += n;
    in_.Consume(n);
  }

  BufferedSource& in_;
  TCrc32 crc_;
  uint64_t count_ = 0;
};

}  // namespace

GzipHeader GzipReadHeader(BufferedSource& in) {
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
  if (h.Flags & kGzFExtra) r.Skip(r.Le(2));
  bool whole = true;
  if (h.Flags & kGzFName) {
    h.Name = r.Zstring(kGzMaxField, whole);
    h.HasName = whole;
    if (!whole) h.Name.clear();
  }
  if (h.Flags & kGzFComment) h.Comment = r.Zstring(kGzMaxField, whole);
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
