/*
 * Decodes gzip streams through zlib's raw inflate and writes single-member gzip files.
 * GzipSource::Read drives a cycle on its State: StartMember parses a header and opens an Inflater,
 * inflate consumes from the shared BufferedSource while CRC-32 and size accumulate, and at
 * Z_STREAM_END FinishMember checks the trailer and looks for another member. GzipDecompress pumps
 * a GzipSource into a sink; GzipCompress writes header, Deflate output and trailer in one pass.
 */
#include "engine/codec/Gzip.h"

#include <zlib.h>

#include "engine/core/vroCRC.h"
#include "engine/core/vroError.h"

namespace vro {
namespace {

constexpr size_t kChunk = 65536;

struct Inflater {
  z_stream zs{};
  Inflater() {
    // Window bits of -15 select raw Deflate with a 32 KiB window; the gzip header and trailer are
    // handled here, not by zlib.
    if (inflateInit2(&zs, -15) != Z_OK) throw E_RAISE(E_DECOMPRESS, "zlib");
  }
  ~Inflater() { inflateEnd(&zs); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
};

struct Deflater {
  z_stream zs{};
  explicit Deflater(int level) {
    // -15 again gives raw Deflate output, with memory level 8; a level zlib does not accept makes
    // deflateInit2 fail.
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
  // Loops because a source may return fewer bytes than asked; b[3] is widened before its 24-bit
  // shift so it never shifts into an int's sign bit.
  while (have < 4) {
    const size_t got = in.Read(b + have, 4 - have);
    if (!got) throw E_RAISE(E_UNEXPECTEDEOF, "gzip trailer");
    have += got;
  }
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

// True when the next two input bytes are a gzip magic (they stay unread).
bool NextIsMember(BufferedSource& src) {
  // Ensure only buffers, so the magic bytes stay for GzipReadHeader.
  return src.Ensure(2) && GzipMagic(src.Data());
}

}  // namespace

struct GzipSource::State {
  explicit State(ByteSource& in) : src(in) {}
  BufferedSource src;
  std::unique_ptr<Inflater> inf;  // present while a member's Deflate data is being read
  GzipMember member;
  TCrc32 crc;
  uint32_t size = 0;
  bool done = false;
  GzipStreamInfo info;

  void StartMember() {
    member = GzipMember{};
    // Taken before the header is read, so PackedSize later covers header, Deflate data and
    // trailer.
    member.Offset = src.Position();
    member.Header = GzipReadHeader(src);
    inf = std::make_unique<Inflater>();
    crc = TCrc32{};
    size = 0;
  }
  void FinishMember() {
    // The trailer follows right after the Deflate data, because Read consumed only the input
    // inflate actually used.
    inf.reset();
    member.Crc32 = ReadLe32(src);
    member.ISize = ReadLe32(src);
    // size is 32-bit and wraps like the trailer's ISIZE, which holds the length modulo 2^32;
    // members are numbered from 1 in the message.
    if (member.Crc32 != crc.Value) throw E_RAISE(E_CRCFAIL, "gzip member " + std::to_string(info.Members.size() + 1));
    if (member.ISize != size) throw E_RAISE(E_CRCFAIL, "gzip member size");
    member.PackedSize = src.Position() - member.Offset;
    info.Unpacked += size;
    info.Members.push_back(member);
    // Bytes after a member that do not start another gzip magic are read to the end and counted as
    // trailing bytes.
    if (!NextIsMember(src)) {
      info.TrailingBytes = src.Drain();
      done = true;
    }
  }
};

GzipSource::GzipSource(ByteSource& in) : s_(std::make_unique<State>(in)) {}
GzipSource::~GzipSource() = default;
const GzipStreamInfo& GzipSource::Info() const { return s_->info; }

size_t GzipSource::Read(uint8_t* buf, size_t n) {
  State& s = *s_;
  while (!s.done && n) {
    if (!s.inf) s.StartMember();
    if (!s.src.Fill()) throw E_RAISE(E_UNEXPECTEDEOF, "gzip data");
    z_stream& zs = s.inf->zs;
    zs.next_in = s.src.Data();
    zs.avail_in = static_cast<uInt>(s.src.Available());
    zs.next_out = buf;
    // Output per call is capped at 1 GiB so the count fits zlib's uInt.
    zs.avail_out = static_cast<uInt>(std::min<size_t>(n, 1u << 30));
    const int rc = inflate(&zs, Z_NO_FLUSH);
    // Consumes only what inflate took; the rest stays buffered for the trailer or the next round.
    s.src.Consume(s.src.Available() - zs.avail_in);
    const size_t produced = std::min<size_t>(n, 1u << 30) - zs.avail_out;
    s.crc.Update(buf, produced);
    s.size += static_cast<uint32_t>(produced);
    if (rc == Z_STREAM_END)
      s.FinishMember();
    else if (rc != Z_OK && rc != Z_BUF_ERROR)
      throw E_RAISE(E_DECOMPRESS, zs.msg ? zs.msg : "inflate");
    // A round that produced nothing (a member just ended, or Z_BUF_ERROR) goes on looping, so 0 is
    // returned only when all members are done or n is 0.
    if (produced) return produced;
  }
  return 0;
}

GzipStreamInfo GzipDecompress(ByteSource& in, ByteSink& out) {
  GzipSource src(in);
  std::vector<uint8_t> buf(kChunk);
  for (size_t n; (n = src.Read(buf.data(), buf.size())) != 0;) out.Write(buf.data(), n);
  return src.Info();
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
    // An empty read marks the end of input; Z_FINISH then makes deflate emit everything it still
    // holds.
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
  // Trailer: CRC-32, then the input length modulo 2^32, both little-endian.
  const uint8_t trailer[8] = {
      static_cast<uint8_t>(crc.Value), static_cast<uint8_t>(crc.Value >> 8),
      static_cast<uint8_t>(crc.Value >> 16), static_cast<uint8_t>(crc.Value >> 24),
      static_cast<uint8_t>(isize), static_cast<uint8_t>(isize >> 8),
      static_cast<uint8_t>(isize >> 16), static_cast<uint8_t>(isize >> 24)};
  out.Write(trailer, sizeof trailer);
  return written + sizeof trailer;
}

}  // namespace vro
