// Builds small zip archives in memory for the directory tests (stored members only).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/vroBytes.h"
#include "engine/core/vroCRC.h"
#include "engine/zip/vroZipRecords.h"

namespace ziptest {

// One stored member: its data is both the packed and unpacked content, and the other fields let a
// test make local and central headers disagree or carry zip64 fields.
struct Member {
  Member() = default;
  // Name and data are moved in; every other field keeps its default.
  Member(std::string n, std::string d, uint16_t f = 0) : name(std::move(n)), data(std::move(d)), flags(f) {}
  std::string name;
  std::string data;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint16_t madeBy = 20;
  uint32_t extAttr = 0x20;
  // Extra bytes for the central header; any zip64 block is appended after them.
  std::vector<uint8_t> centralExtra;
  // Extra bytes for the local header, likewise followed by any zip64 block.
  std::vector<uint8_t> localExtra;
  bool zip64 = false;          // sizes and offset as 0xFFFFFFFF with a 0x0001 block
  uint16_t localMethod = 0xFFFF;  // differs from method when set
  std::string comment;         // the directory entry's comment
};

struct Options {
  std::string comment;
  size_t stub = 0;             // bytes put in front without adjusting offsets
  bool zip64End = false;       // zip64 end record and locator
  // When set, both header kinds get the enciphered signatures, and each header after its 4-byte
  // signature, followed by its name, is encrypted.
  bool encipherHeaders = false;
  int entryCountDelta = 0;     // falsifies the end record's count
  int64_t dirSizeDelta = 0;    // falsifies the directory size
};

// Appends n raw bytes from p to the end of v.
inline void Append(std::vector<uint8_t>& v, const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  v.insert(v.end(), b, b + n);
}

// Builds a zip64 extra field with tag 1 and its payload length. The local form holds unpacked and
// packed sizes (16 bytes), and the central form adds the local header offset, so it is 28 bytes
// with 24 in the length field.
inline std::vector<uint8_t> Zip64Block(uint64_t unpacked, uint64_t packed, uint64_t offset, bool central) {
  std::vector<uint8_t> b(4 + (central ? 24 : 16));
  vro::Put16(b.data(), 1);
  vro::Put16(b.data() + 2, static_cast<uint16_t>(b.size() - 4));
  vro::Put64(b.data() + 4, unpacked);
  vro::Put64(b.data() + 12, packed);
  if (central) vro::Put64(b.data() + 20, offset);
  return b;
}

// Writes every local header and its data in order while recording offsets, then the central
// directory, then the optional zip64 end record and locator, and finally the end record and
// archive comment.
inline std::vector<uint8_t> Build(const std::vector<Member>& members, const Options& o = {}) {
  std::vector<uint8_t> z;
  std::vector<uint32_t> offsets;
  for (const Member& m : members) {
    // The member's offset is taken before its header is written, and its central entry points back
    // to it.
    offsets.push_back(static_cast<uint32_t>(z.size()));
    vro::TZipLocalHeader h;
    if (o.encipherHeaders) h.Signature = vro::kZipLocalSigEnc;
    h.Flags = m.flags;
    // localMethod overrides the method in the local header only; the central header always uses
    // method.
    h.Method = m.localMethod != 0xFFFF ? m.localMethod : m.method;
    h.DosDateTime = 0x52A66C20;
    // Members are stored, so the CRC is computed over the data as given.
    h.Crc32 = vro::Crc32(0, m.data.data(), m.data.size());
    std::vector<uint8_t> extra = m.localExtra;
    if (m.zip64) {
      h.PackedSize = h.UnpackedSize = 0xFFFFFFFF;
      // The offset argument is ignored for a local block, so 0 is passed.
      auto b = Zip64Block(m.data.size(), m.data.size(), 0, false);
      extra.insert(extra.end(), b.begin(), b.end());
    } else {
      h.PackedSize = h.UnpackedSize = static_cast<uint32_t>(m.data.size());
    }
    h.NameLength = static_cast<uint16_t>(m.name.size());
    h.ExtraLength = static_cast<uint16_t>(extra.size());
    uint8_t b[vro::kZipLocalSize];
    h.Store(b);
    std::string name = m.name;
    if (o.encipherHeaders) {
      // A fresh cipher from the default keys for each header, continued over the name, so the name
      // is encrypted with the state left after the header.
      vro::TZipCrypto c = vro::HeaderCipher(vro::kDefaultZipHeaderKeys);
      c.Encrypt(b + 4, sizeof b - 4);
      c.Encrypt(reinterpret_cast<uint8_t*>(name.data()), name.size());
    }
    Append(z, b, sizeof b);
    Append(z, name.data(), name.size());
    Append(z, extra.data(), extra.size());
    Append(z, m.data.data(), m.data.size());
  }
  const uint64_t dirOffset = z.size();
  for (size_t i = 0; i < members.size(); ++i) {
    const Member& m = members[i];
    vro::TZipCentralHeader h;
    if (o.encipherHeaders) h.Signature = vro::kZipCentralSigEnc;
    h.VersionMadeBy = m.madeBy;
    h.Flags = m.flags;
    h.Method = m.method;
    h.DosDateTime = 0x52A66C20;
    h.Crc32 = vro::Crc32(0, m.data.data(), m.data.size());
    std::vector<uint8_t> extra = m.centralExtra;
    if (m.zip64) {
      h.PackedSize = h.UnpackedSize = h.LocalOffset = 0xFFFFFFFF;
      auto b = Zip64Block(m.data.size(), m.data.size(), offsets[i], true);
      extra.insert(extra.end(), b.begin(), b.end());
    } else {
      h.PackedSize = h.UnpackedSize = static_cast<uint32_t>(m.data.size());
      h.LocalOffset = offsets[i];
    }
    h.NameLength = static_cast<uint16_t>(m.name.size());
    h.ExtraLength = static_cast<uint16_t>(extra.size());
    h.ExternalAttr = m.extAttr;
    h.CommentLength = static_cast<uint16_t>(m.comment.size());
    uint8_t b[vro::kZipCentralSize];
    h.Store(b);
    std::string name = m.name;
    if (o.encipherHeaders) {
      vro::TZipCrypto c = vro::HeaderCipher(vro::kDefaultZipHeaderKeys);
      c.Encrypt(b + 4, sizeof b - 4);
      c.Encrypt(reinterpret_cast<uint8_t*>(name.data()), name.size());
    }
    Append(z, b, sizeof b);
    Append(z, name.data(), name.size());
    Append(z, extra.data(), extra.size());
    Append(z, m.comment.data(), m.comment.size());
  }
  // Size and count are measured first and then falsified by the deltas, so a reader sees values
  // that disagree with the real directory.
  const uint64_t dirSize = z.size() - dirOffset + o.dirSizeDelta;
  const uint64_t count = members.size() + o.entryCountDelta;
  if (o.zip64End) {
    vro::TZip64EndRecord r;
    r.EntriesOnDisk = r.TotalEntries = count;
    r.DirSize = dirSize;
    r.DirOffset = dirOffset;
    vro::TZip64Locator l;
    // The locator holds the offset of the zip64 end record, which begins at the current end of the
    // buffer.
    l.EndOffset = z.size();
    uint8_t b[vro::kZip64EndSize];
    r.Store(b);
    Append(z, b, vro::kZip64EndSize);
    l.Store(b);
    Append(z, b, vro::kZip64LocatorSize);
  }
  vro::TZipEndRecord e;
  // With a zip64 end, the classic record holds all-ones markers so that a reader must use the
  // zip64 record; otherwise the count is cut to 16 bits.
  e.EntriesOnDisk = e.TotalEntries = o.zip64End ? 0xFFFF : static_cast<uint16_t>(count);
  e.DirSize = o.zip64End ? 0xFFFFFFFF : static_cast<uint32_t>(dirSize);
  e.DirOffset = o.zip64End ? 0xFFFFFFFF : dirOffset;
  e.CommentLength = static_cast<uint16_t>(o.comment.size());
  uint8_t b[vro::kZipEndSize];
  e.Store(b);
  Append(z, b, sizeof b);
  Append(z, o.comment.data(), o.comment.size());
  // Stub bytes are inserted at the front after all offsets were written, so every stored offset
  // falls short by the stub's size.
  if (o.stub) z.insert(z.begin(), o.stub, uint8_t{0x90});
  return z;
}

}  // namespace ziptest
