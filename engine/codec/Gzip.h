// Gzip streams: every concatenated member decoded through zlib's raw inflate and checked
// against its own trailer; and the single-member writer of TGZip.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/codec/CodecIO.h"
#include "engine/tar/vroGzipHeader.h"

namespace vro {

struct GzipMember {
  GzipHeader Header;
  uint64_t Offset = 0;      // of its header in the input
  uint64_t PackedSize = 0;  // header, Deflate data and trailer
  uint32_t Crc32 = 0;       // from the trailer (checked)
  uint32_t ISize = 0;       // from the trailer (checked)
};

struct GzipStreamInfo {
  std::vector<GzipMember> Members;
  uint64_t TrailingBytes = 0;  // bytes after the last member that start no further member
  uint64_t Unpacked = 0;
};

// The decoded bytes of all members of `in`, pulled on demand (a tar inside a gzip is read
// straight from it). Read throws E_RAISE as GzipDecompress does.
class GzipSource final : public ByteSource {
 public:
  explicit GzipSource(ByteSource& in);
  ~GzipSource() override;
  size_t Read(uint8_t* buf, size_t n) override;
  // Members finished so far; complete once Read has returned 0.
  const GzipStreamInfo& Info() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// Decodes all members of `in` into one output. Throws E_RAISE: header faults as
// GzipReadHeader, 25153 corrupt Deflate data, 25151 a CRC-32 or size that differs from
// the member's trailer, 25176 input ending inside a member.
GzipStreamInfo GzipDecompress(ByteSource& in, ByteSink& out);

// Writes one member: header (name, mtime), raw Deflate at zlib `level` (0-9), trailer.
// Returns the bytes written.
uint64_t GzipCompress(ByteSource& in, ByteSink& out, const std::string& name, uint32_t mtime, int level);

}  // namespace vro
