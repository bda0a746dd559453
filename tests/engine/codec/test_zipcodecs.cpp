// The zip decoders (unshrink, unreduce, explode, deflate64) and traditional encryption,
// checked on real archives against their manifests, and on damaged streams.
#include <gtest/gtest.h>
#include <zlib.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/codec/Explode.h"
#include "engine/codec/Inflate64.h"
#include "engine/codec/Unreduce.h"
#include "engine/codec/Unshrink.h"
#include "engine/codec/ZipCrypto.h"
#include "engine/core/vroCRC.h"
#include "engine/core/vroError.h"
#include "tests/engine/FixtureManifest.h"
#include "tests/engine/zip_test_util.h"

namespace {

using ztest::LocalMember;

// Fixture files live under the directory named by the ORV_FIXTURES macro.
std::string Fixture(const std::string& rel) { return std::string(ORV_FIXTURES) + "/" + rel; }

struct Expected {
  uint64_t size = 0;
  uint32_t crc = 0;
  std::string sha256;
};

// Reads "<archive>.expect.json" and maps each non-directory member name to its size, its CRC-32
// (stored as hex text) and an optional SHA-256. A missing SHA-256 becomes empty and is then not
// checked. password, when given, receives the manifest's password, or an empty string if there is
// none. A repeated name keeps its last entry.
std::map<std::string, Expected> LoadManifest(const std::string& archive, std::string* password) {
  const auto text = ztest::ReadFile(archive + ".expect.json");
  const auto j = nlohmann::json::parse(text.begin(), text.end());
  if (password) *password = j["password"].is_string() ? j["password"].get<std::string>() : "";
  std::map<std::string, Expected> m;
  for (const auto& e : j["members"]) {
    if (e.value("is_dir", false)) continue;
    Expected x;
    x.size = e["size"].get<uint64_t>();
    x.crc = static_cast<uint32_t>(std::stoul(e["crc32"].get<std::string>(), nullptr, 16));
    x.sha256 = e["sha256"].is_string() ? e["sha256"].get<std::string>() : "";
    m[e["name"].get<std::string>()] = x;
  }
  return m;
}

// Reference inflater: reads the whole source into memory and runs zlib once over it as a raw
// Deflate stream (window bits -15, no zlib or gzip header), into a buffer of exactly size bytes.
// Z_OK and Z_BUF_ERROR are accepted as well as Z_STREAM_END, so output that stops short of the
// declared size still comes back, trimmed to total_out. Any other result raises E_DECOMPRESS.
std::vector<uint8_t> ZlibRawInflate(vro::ByteSource& in, uint64_t size) {
  std::vector<uint8_t> packed, out(size);
  uint8_t buf[4096];
  for (size_t n; (n = in.Read(buf, sizeof buf)) != 0;) packed.insert(packed.end(), buf, buf + n);
  z_stream z{};
  inflateInit2(&z, -15);
  z.next_in = packed.data();
  z.avail_in = static_cast<uInt>(packed.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&z, Z_FINISH);
  out.resize(z.total_out);
  inflateEnd(&z);
  if (rc != Z_STREAM_END && rc != Z_BUF_ERROR && rc != Z_OK) throw E_RAISE(E_DECOMPRESS);
  return out;
}

// Decodes one member with the engine's codec for its method (zlib for method 8).
std::vector<uint8_t> DecodeMember(const std::vector<uint8_t>& zip, const LocalMember& m, const std::string& password,
                                  bool ownInflate = false) {
  // raw spans exactly the member's packed bytes, starting at its data offset.
  vro::MemorySource raw(zip.data() + m.dataOffset, m.packed);
  vro::ByteSource* src = &raw;
  std::unique_ptr<vro::ZipDecryptSource> dec;
  vro::LimitedSource limited(raw, m.packed);
  // Bit 0 of the flags marks traditional encryption. The header is read from raw first, then the
  // password is checked against it together with the flags, CRC and DOS time. A wrong password
  // raises E_BADPASSWORD before any data is decoded.
  if (m.flags & 1) {
    vro::TZipCryptoHeader h;
    if (raw.Read(h.data(), h.size()) != h.size()) throw E_RAISE(E_UNEXPECTEDEOF);
    vro::TZipCrypto keys;
    if (!keys.CheckPassword(h, m.flags, m.crc, m.dosDateTime, password)) throw E_RAISE(E_BADPASSWORD);
    // The decrypting source reads from raw past the header; dec keeps it alive until the decoder
    // below has finished.
    dec = std::make_unique<vro::ZipDecryptSource>(raw, keys);
    src = dec.get();
  }
  vro::VectorSink out;
  // Dispatches by zip method number. 0 is copied as is and 1 is unshrink. 2 to 5 are unreduce with
  // factor method - 1 (method 4 gives factor 3). 6 is explode, with its options taken from the
  // flags. 8 goes to zlib unless ownInflate asks for the engine's inflater, 9 is Deflate64, and
  // any other method raises E_UNSUPPORTEDMETHOD.
  switch (m.method) {
    case 0: {
      uint8_t buf[4096];
      for (size_t n; (n = src->Read(buf, sizeof buf)) != 0;) out.Write(buf, n);
      break;
    }
    case 1: vro::Unshrink(*src, out, m.unpacked); break;
    case 2: case 3: case 4: case 5: vro::Unreduce(*src, out, m.unpacked, m.method - 1); break;
    case 6: vro::Explode(*src, out, m.unpacked, vro::ExplodeParams::FromFlags(m.flags)); break;
    case 8:
      if (ownInflate) vro::Inflate64(*src, out, m.unpacked, vro::InflateVariant::Deflate);
      else out.data = ZlibRawInflate(*src, m.unpacked);
      break;
    case 9: vro::Inflate64(*src, out, m.unpacked, vro::InflateVariant::Deflate64); break;
    default: throw E_RAISE(E_UNSUPPORTEDMETHOD);
  }
  return out.data;
}

struct FixtureCase {
  const char* archive;
  int methodsSeen;  // bit per method that must occur among the decoded members
};

class ZipFixtureDecode : public ::testing::TestWithParam<FixtureCase> {};

// Decodes every file member of one archive and checks its size, its CRC and, where the manifest
// has one, its SHA-256. Members with a directory name, or a name absent from the manifest, are
// skipped. At least one member must decode, and each bit in methodsSeen must occur; other methods
// may occur as well.
TEST_P(ZipFixtureDecode, EveryMemberMatchesItsManifest) {
  const std::string path = Fixture(std::string("zip/") + GetParam().archive);
  const auto zip = ztest::ReadFile(path);
  ASSERT_FALSE(zip.empty()) << path;
  std::string password;
  const auto expected = LoadManifest(path, &password);
  int seen = 0, decoded = 0;
  for (const auto& m : ztest::WalkLocalHeaders(zip)) {
    if (m.name.empty() || m.name.back() == '/') continue;
    const auto it = expected.find(m.name);
    if (it == expected.end()) {
      continue;  // names in another code page than the manifest's
    }
    SCOPED_TRACE(m.name);
    std::vector<uint8_t> data;
    ASSERT_NO_THROW(data = DecodeMember(zip, m, password));
    EXPECT_EQ(data.size(), it->second.size);
    EXPECT_EQ(vro::Crc32(0, data.data(), data.size()), it->second.crc);
    if (!it->second.sha256.empty()) {
      EXPECT_EQ(fixture::Sha256Hex(data), it->second.sha256);
    }
    // Records the member's method as one bit, so the requirement below is a subset test on the
    // accumulated mask.
    seen |= 1 << m.method;
    ++decoded;
  }
  EXPECT_GT(decoded, 0);
  EXPECT_EQ(seen & GetParam().methodsSeen, GetParam().methodsSeen);
}

// Bit for a method number; M(1) | M(2) is 2 | 4 = 6.
constexpr int M(int method) { return 1 << method; }

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ZipFixtureDecode,
    ::testing::Values(FixtureCase{"pub_sc_Zip.shrink.zip", M(1)},
                      FixtureCase{"pub_sc_Zip.reduce1.zip", M(1) | M(2)},
                      FixtureCase{"pub_sc_Zip.reduce2.zip", M(3)},
                      FixtureCase{"pub_sc_Zip.reduce3.zip", M(4)},
                      FixtureCase{"pub_sc_Zip.implode.zip", M(6)},
                      FixtureCase{"pub_cc_lorem-ipsum-implode.zip", M(6)},
                      FixtureCase{"pub_sc_Zip.deflate64.zip", M(9)},
                      FixtureCase{"zip_7z_deflate64.zip", M(9)},
                      FixtureCase{"zip_7z_deflate64_zipcrypto.zip", M(9)},
                      FixtureCase{"zip_zipcrypto_deflate.zip", M(8)},
                      FixtureCase{"zip_zipcrypto_store.zip", M(0)},
                      FixtureCase{"pub_la_test_read_format_zip_traditional_encryption_data.zip", M(8)}),
    [](const auto& info) {
      // gtest names may hold only letters, digits and underscores, so every other character of the
      // archive name becomes '_'.
      std::string n = info.param.archive;
      for (auto& c : n)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      return n;
    });

// The same inflater with the standard tables decodes plain Deflate exactly as zlib does.
TEST(Inflate64, PlainDeflateMembersMatchZlib) {
  // Each method-8 member is decoded both by zlib and by the engine's inflater in Deflate mode. The
  // two outputs must match each other and the header CRC, and each archive must supply more than
  // three such members.
  for (const char* name : {"zip_deflate_max_noextra.zip", "zip_deflate_fast.zip", "zip_7z_deflate_ultra.zip"}) {
    const auto zip = ztest::ReadFile(Fixture(std::string("zip/") + name));
    int compared = 0;
    for (const auto& m : ztest::WalkLocalHeaders(zip)) {
      if (m.method != 8) continue;
      SCOPED_TRACE(std::string(name) + ": " + m.name);
      const auto viaZlib = DecodeMember(zip, m, "");
      const auto own = DecodeMember(zip, m, "", true);
      EXPECT_EQ(own, viaZlib);
      EXPECT_EQ(vro::Crc32(0, own.data(), own.size()), m.crc);
      ++compared;
    }
    EXPECT_GT(compared, 3) << name;
  }
}

}  // namespace

namespace {

// Reference compressor: writes data as one raw Deflate stream (window bits -15) at the given
// level, in a single Z_FINISH call. The buffer is compressBound plus 64 bytes, trimmed afterwards
// to what deflate wrote.
std::vector<uint8_t> ZlibRawDeflate(const std::vector<uint8_t>& data, int level) {
  std::vector<uint8_t> out(compressBound(static_cast<uLong>(data.size())) + 64);
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  z.next_in = const_cast<uint8_t*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A gzip member's trailer follows its Deflate data in the same source: the bytes read
// ahead past the last block come back whole, wherever the stream ends in the read blocks.
TEST(Inflate64, HandsBackTheBytesAfterTheStream) {
  // Sizes from empty to 300000 bytes, at levels 0 (stored blocks), 1 and 9, move the stream's end
  // to varying places within the source's reads. The data are letters 'a' to 'p', taken from the
  // top four bits of an LCG.
  for (size_t n : {size_t(0), size_t(1000), size_t(70000), size_t(300000)}) {
    std::vector<uint8_t> data(n);
    uint32_t x = 7;
    for (auto& b : data) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 28) + 'a';
    for (int level : {0, 1, 9}) {
      auto packed = ZlibRawDeflate(data, level);
      const size_t streamLen = packed.size();
      // A 40000-byte patterned trailer follows the stream in the same source.
      std::vector<uint8_t> trailer(40000);
      for (size_t i = 0; i < trailer.size(); ++i) trailer[i] = static_cast<uint8_t>(i * 31);
      packed.insert(packed.end(), trailer.begin(), trailer.end());
      vro::MemorySource in(packed);
      vro::VectorSink out;
      const auto r = vro::InflateStream(in, out, vro::InflateVariant::Deflate);
      SCOPED_TRACE(std::to_string(n) + " level " + std::to_string(level) + " stream " + std::to_string(streamLen));
      EXPECT_EQ(r.Produced, n);
      EXPECT_EQ(out.data, data);
      // Whatever the inflater read past its last block comes back in r.Rest. Joined with what is
      // still unread in the source, it must equal the trailer exactly, with no byte lost or
      // repeated.
      std::vector<uint8_t> rest = r.Rest;
      uint8_t buf[4096];
      for (size_t k; (k = in.Read(buf, sizeof buf)) != 0;) rest.insert(rest.end(), buf, buf + k);
      EXPECT_EQ(rest, trailer);
    }
  }
}

}  // namespace

namespace {

// Real streams with one byte changed: each decoder either yields the declared size or
// raises its message; it never crashes or overruns (run under ASan in the sanitizer build).
TEST(ZipCodecsDamaged, FlippedBytesInRealStreamsRaiseOrDecode) {
  // Stored and method-8 members are skipped, as are members with fewer than 16 packed bytes, so
  // every run goes through one of the engine's own decoders.
  const char* archives[] = {"pub_sc_Zip.shrink.zip", "pub_sc_Zip.reduce1.zip", "pub_sc_Zip.reduce3.zip",
                            "pub_sc_Zip.implode.zip", "pub_cc_lorem-ipsum-implode.zip", "zip_7z_deflate64.zip"};
  // Fixed LCG seed: every run flips the same bytes.
  uint32_t x = 12345;
  int raised = 0, runs = 0;
  for (const char* name : archives) {
    auto zip = ztest::ReadFile(Fixture(std::string("zip/") + name));
    for (const auto& m : ztest::WalkLocalHeaders(zip)) {
      if (m.method == 0 || m.method == 8 || m.packed < 16) continue;
      for (int k = 0; k < 12; ++k) {
        auto copy = zip;
        x = x * 1103515245 + 12345;
        // Early bytes hold the tables; weight the flips towards them.
        const size_t span = k < 6 ? std::min<size_t>(m.packed, 64) : m.packed;
        // The first six of the twelve flips per member fall within the first 64 packed bytes. XOR
        // with a value from 1 to 255 always changes the byte.
        copy[m.dataOffset + (x >> 8) % span] ^= static_cast<uint8_t>(1 + (x >> 3) % 255);
        ++runs;
        try {
          const auto out = DecodeMember(copy, m, "");
          // When no raise occurs, every decoder but Deflate64 must deliver exactly the declared
          // size; Deflate64 may end early but never beyond it.
          if (m.method != 9) {
            EXPECT_EQ(out.size(), m.unpacked) << name << " " << m.name;
          }
          EXPECT_LE(out.size(), m.unpacked);
        } catch (const E_RAISE&) {
          ++raised;
        }
      }
    }
  }
  // More than 100 runs must take place and at least one must raise, so the damage is known to
  // reach the decoders' checks.
  EXPECT_GT(runs, 100);
  EXPECT_GT(raised, 0);
}

}  // namespace
