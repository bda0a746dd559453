#include "engine/codec/Gzip.h"

#include <zlib.h>

#include <cstring>

#include "engine/vroCRC.h"
#include "engine/vroError.h"

namespace vro {
namespace {

constexpr size_t kChunk = 65536;

// A read buffer zlib works in directly; what inflate leaves over (trailer, next member)
// stays available to ordinary reads.
class BufferedSource final : public ByteSource {
 public:
  explicit BufferedSource(ByteSource& in) : in_(in), buf_(kChunk) {}
  size_t Read(uint8_t* p, size_t n) override {
    if (pos_ == end_ && !Fill()) return 0;
    n = std::min(n, end_ - pos_);
    std::memcpy(p, buf_.data() + pos_, n);
    Consume(n);
    return n;
  }
  // Refills an empty buffer; false at the end of the input.
  bool Fill() {
    if (pos_ < end_) return true;
    pos_ = 0;
    end_ = in_.Read(buf_.data(), buf_.size());
    return end_ != 0;
  }
  // Makes at least n bytes available unless the input ends first.
  bool Ensure(size_t n) {
    if (end_ - pos_ >= n) return true;
    std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
    while (end_ < n) {
      const size_t got = in_.Read(buf_.data() + end_, buf_.size() - end_);
      if (!got) return false;
      end_ += got;
    }
    return true;
  }
  uint8_t* Data() { return buf_.data() + pos_; }
  size_t Available() const { return end_ - pos_; }
  void Consume(size_t n) { pos_ += n, consumed_ += n; }
  uint64_t Position() const { return consumed_; }
  // Discards the rest of the input; returns its length.
  uint64_t Drain() {
    uint64_t n = 0;
    while (Fill()) n += Available(), Consume(Available());
    return n;
  }

 private:
  ByteSource& in_;
  std::vector<uint8_t> buf_;
  size_t pos_ = 0, end_ = 0;
  uint64_t consumed_ = 0;
};

struct Inflater {
  z_stream zs{};
  Inflater() {
    if (inflateInit2(&zs, -15) != Z_OK) throw E_RAISE(E_DECOMPRESS, "zlib");
  }
  ~Inflater() { inflateEnd(&zs); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
};

struct Deflater {
  z_stream zs{};
  explicit Deflater(int level) {
    if (deflateInit2(&zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw E_RAISE(E_BADARCTYPE, "deflate level");
  }
  ~Deflater() { deflateEnd(&zs); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
};

uint32_t ReadLe32(ByteSource& in) {
  uint8_t b[4];
  size_t have = 0;
  while (have < 4) {
    const size_t got = in.Read(b + have, 4 - have);
    if (!got) throw E_RAISE(E_UNEXPECTEDEOF, "gzip trailer");
    have += got;
  }
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

// Inflates one raw Deflate stream from `src` to `out`; returns CRC-32 and length (mod 2^32).
void InflateMember(BufferedSource& src, ByteSink& out, uint32_t& crc, uint32_t& size) {
  Inflater inf;
  std::vector<uint8_t> obuf(kChunk);
  TCrc32 c;
  uint32_t n = 0;
  for (;;) {
    if (!src.Fill()) throw E_RAISE(E_UNEXPECTEDEOF, "gzip data");
    inf.zs.next_in = src.Data();
    inf.zs.avail_in = static_cast<uInt>(src.Available());
    inf.zs.next_out = obuf.data();
    inf.zs.avail_out = static_cast<uInt>(obuf.size());
    const int rc = inflate(&inf.zs, Z_NO_FLUSH);
    src.Consume(src.Available() - inf.zs.avail_in);
    const size_t produced = obuf.size() - inf.zs.avail_out;
    if (produced) {
      c.Update(obuf.data(), produced);
      n += static_cast<uint32_t>(produced);
      out.Write(obuf.data(), produced);
    }
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR)
      throw E_RAISE(E_DECOMPRESS, inf.zs.msg ? inf.zs.msg : "inflate");
  }
  crc = c.Value;
  size = n;
}

// True when the next two input bytes are a gzip magic (they stay unread).
bool NextIsMember(BufferedSource& src) {
  return src.Ensure(2) && GzipMagic(src.Data());
}

}  // namespace

GzipStreamInfo GzipDecompress(ByteSource& in, ByteSink& out) {
  BufferedSource src(in);
  GzipStreamInfo info;
  do {
    GzipMember m;
    m.Offset = src.Position();
    m.Header = GzipReadHeader(src);
    uint32_t crc = 0, size = 0;
    InflateMember(src, out, crc, size);
    m.Crc32 = ReadLe32(src);
    m.ISize = ReadLe32(src);
    if (m.Crc32 != crc) throw E_RAISE(E_CRCFAIL, "gzip member " + std::to_string(info.Members.size() + 1));
    if (m.ISize != size) throw E_RAISE(E_CRCFAIL, "gzip member size");
    m.PackedSize = src.Position() - m.Offset;
    info.Unpacked += size;  // callers needing more than 4 GiB count the sink's bytes
    info.Members.push_back(std::move(m));
  } while (NextIsMember(src));
  info.TrailingBytes = src.Drain();
  return info;
}

uint64_t GzipCompress(ByteSource& in, ByteSink& out, const std::string& name, uint32_t mtime, int level) {
  const std::vector<uint8_t> header = GzipBuildHeader(name, mtime);
  out.Write(header.data(), header.size());
  uint64_t written = header.size();
  Deflater def(level);
  std::vector<uint8_t> ibuf(kChunk), obuf(kChunk);
  TCrc32 crc;
  uint32_t isize = 0;
  int flush = Z_NO_FLUSH;
  do {
    const size_t got = in.Read(ibuf.data(), ibuf.size());
    if (!got) flush = Z_FINISH;
    crc.Update(ibuf.data(), got);
    isize += static_cast<uint32_t>(got);
    def.zs.next_in = ibuf.data();
    def.zs.avail_in = static_cast<uInt>(got);
    do {
      def.zs.next_out = obuf.data();
      def.zs.avail_out = static_cast<uInt>(obuf.size());
      deflate(&def.zs, flush);
      const size_t n = obuf.size() - def.zs.avail_out;
      out.Write(obuf.data(), n);
      written += n;
    } while (def.zs.avail_out == 0);
  } while (flush != Z_FINISH);
  const uint8_t trailer[8] = {
      static_cast<uint8_t>(crc.Value), static_cast<uint8_t>(crc.Value >> 8),
      static_cast<uint8_t>(crc.Value >> 16), static_cast<uint8_t>(crc.Value >> 24),
      static_cast<uint8_t>(isize), static_cast<uint8_t>(isize >> 8),
      static_cast<uint8_t>(isize >> 16), static_cast<uint8_t>(isize >> 24)};
  out.Write(trailer, sizeof trailer);
  return written + sizeof trailer;
}

}  // namespace vro
