/*
 * Turns a TDeflateType into zlib settings and zip flag bits, and pumps member data into a
 * destination stream. PumpMemberData chooses a compressing or a storing coder from the level,
 * feeds it through the shared Pump loop, and reports plain bytes read, the CRC of those bytes and
 * bytes written.
 */
#include "engine/zip/vroDeflate.h"

#include <vector>

namespace vro {

TDeflateSettings DeflateSettingsFor(TDeflateType type) {
  TDeflateSettings s;
  // A type past dtDeflateX falls back to dtDeflateN's settings.
  s.Level = kDeflateLevels[type <= dtDeflateX ? type : dtDeflateN];
  if (type == dtDeflateX) s.MemLevel = 9;
  return s;
}

uint16_t DeflateFlagBits(TDeflateType type) {
  // Indexed in the enum order S, F, N, X; out-of-range types take N's bits, 0.
  static constexpr uint16_t kBits[4] = {6, 4, 0, 2};
  return kBits[type <= dtDeflateX ? type : dtDeflateN];
}

namespace {

template <class Coder>
TPumpResult Pump(TStream32& src, Coder& coder, const std::function<void(int64_t)>& progress) {
  std::vector<uint8_t> buf(32768);
  TPumpResult r;
  for (;;) {
    const int64_t n = src.Read(buf.data(), static_cast<int64_t>(buf.size()));
    // A read of zero or fewer bytes ends the pump.
    if (n <= 0) break;
    coder.WriteBuffer(buf.data(), n);
    r.In += static_cast<uint64_t>(n);
    if (progress) progress(n);
  }
  r.Crc = coder.Crc32();
  return r;
}

}  // namespace

TPumpResult PumpMemberData(TStream32& src, TStream32& dest, const TDeflateSettings& s,
                           TStreamCipher* cipher, const std::function<void(int64_t)>& progress) {
  // Out is measured from dest's position, so it counts everything the coder writes, cipher bytes
  // included.
  const int64_t start = dest.Position();
  TPumpResult r;
  if (s.Level > 0) {
    TCompressStream z(dest, s.Level, s.Strategy, kRawDeflateWindowBits, cipher, s.MemLevel);
    z.SetCancelFlag(src.CancelFlag());
    r = Pump(src, z, progress);
    // Finish comes before Out is measured, so the compressor's final output is counted.
    z.Finish();
  } else {
    TStoreStream st(dest, ckCrc32, cipher);
    st.SetCancelFlag(src.CancelFlag());
    r = Pump(src, st, progress);
  }
  r.Out = static_cast<uint64_t>(dest.Position() - start);
  return r;
}

}  // namespace vro
