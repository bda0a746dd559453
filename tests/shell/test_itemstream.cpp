/*
 * Tests the item stream: a TNameSpaceItem publishes typed properties through a TPropertyFiler,
 * WriteItemData turns them into bytes, BuildIdList wraps those bytes in an identifier with a
 * two-byte size and a zero terminator, ItemDataOf finds the stream inside an identifier, and
 * ReadItemData rebuilds the item from the class registered under its streamed name. The tests
 * check which type byte each value gets and which values are left out. They also check how an
 * oversized item sheds optional texts, how data placed at offset six behind the shell allocator's
 * header is found, and that damaged or foreign identifiers yield no item.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "shell/nse/NSEItem.h"
#include "shell/nse/NSEItemStream.h"

namespace {
// An item shaped like the archive items: integers, an unsigned CRC, Booleans, texts, a date.
class TTestItem : public TNameSpaceItem {
 public:
  // The streamed class name; reading looks it up among the registered classes, so a changed name
  // byte gives no item.
  const char* ClassName() const override { return "TTestItem"; }
  // The order of these calls is the order of the properties in the stream; the base class's
  // properties, Tag among them, come first.
  void Publish(TPropertyFiler& f) override {
    TNameSpaceItem::Publish(f);
    f.Boolean("ValidObject", ValidObject);
    f.Integer("ImageIndex", ImageIndex);
    f.WideString("FileName", FileName);
    f.Unsigned("CompressedSize", CompressedSize);
    f.Date("Date", Date);
    f.Boolean("FileReadOnly", FileReadOnly);
    // Comment is the only property here that a compact filer skips, which is how the oversize test
    // gets FileName back while Comment comes back empty.
    if (!f.Compact()) f.WideString("Comment", Comment);
    f.Unsigned("Crc", Crc);
    f.AnsiString("WholePath", WholePath);
  }
  bool ValidObject = false;
  int32_t ImageIndex = 0;
  std::string FileName;
  uint32_t CompressedSize = 0;
  double Date = 0;
  bool FileReadOnly = false;
  std::string Comment;
  uint32_t Crc = 0;
  std::string WholePath;
};

// Runs at static initialisation, so ReadItemData can build a TTestItem from the name "TTestItem"
// before any test reads.
struct Registered {
  Registered() { nse::RegisterItemClass("TTestItem", [] { return std::make_unique<TTestItem>(); }); }
} registered;

// Returns null when the identifier is not recognised or the read fails; idOut receives the whole
// identifier so the tests can inspect its bytes.
std::unique_ptr<TTestItem> RoundTrip(TTestItem& item, std::vector<uint8_t>* idOut = nullptr) {
  auto id = nse::BuildIdList(nse::WriteItemData(item));
  if (idOut) *idOut = id;
  auto data = nse::ItemDataOf(id.data(), id.size());
  if (!data) return nullptr;
  auto back = nse::ReadItemData(data->first, data->second);
  return std::unique_ptr<TTestItem>(dynamic_cast<TTestItem*>(back.release()));
}

// The type byte that follows a property name in the stream.
int TypeOf(const std::vector<uint8_t>& id, const std::string& prop) {
  // Property names are stored as a length byte followed by the name, so "Date" is searched as 0x04
  // "Date" and the type is the byte right after it; -1 means the name never appears.
  std::string key(1, static_cast<char>(prop.size()));
  key += prop;
  const std::string bytes(id.begin(), id.end());
  const size_t at = bytes.find(key);
  return at == std::string::npos ? -1 : static_cast<uint8_t>(bytes[at + key.size()]);
}
}  // namespace

TEST(ItemStream, EmptyTextsAndZeroDateStillStreamBooleansAndIntegers) {
  TTestItem item;
  std::vector<uint8_t> id;
  auto back = RoundTrip(item, &id);
  ASSERT_TRUE(back);
  // A false Boolean and a zero integer are still written, while the empty FileName, the zero Date
  // and the default Tag are not.
  EXPECT_EQ(TypeOf(id, "ValidObject"), 8);
  EXPECT_EQ(TypeOf(id, "ImageIndex"), 2);
  EXPECT_EQ(TypeOf(id, "FileName"), -1);
  EXPECT_EQ(TypeOf(id, "Date"), -1);
  EXPECT_EQ(TypeOf(id, "Tag"), -1);
  // Layout: cb, "NSE", "TPF0", class name, empty component name ... 0 0, then the terminator.
  ASSERT_GE(id.size(), 16u);
  // The little-endian cb counts every byte except the two-byte terminator: a 40-byte identifier
  // holds 38 there.
  EXPECT_EQ(id[0] | (id[1] << 8), int(id.size()) - 2);
  EXPECT_EQ(std::memcmp(id.data() + 2, "NSETPF0", 7), 0);
  // Length byte of the class name, whose 9 characters fill offsets 10 to 18.
  EXPECT_EQ(id[9], 9);
  EXPECT_EQ(std::memcmp(id.data() + 10, "TTestItem", 9), 0);
  // A zero length for the component name right after the class name.
  EXPECT_EQ(id[19], 0);
  EXPECT_EQ(id[id.size() - 1], 0);
  EXPECT_EQ(id[id.size() - 2], 0);
}

TEST(ItemStream, ValueEncodingsFollowTheSizeRules) {
  struct Case {
    std::string name;
    int type;
  } cases[] = {
      {"readme.txt", 6},
      {"caf\xC3\xA9.txt", 20},                   // UTF-8 shorter than twice the UTF-16 length
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 18},  // 9 UTF-8 bytes >= 2 * 3 code units
  };
  // "readme.txt" gets 6; "caf\xC3\xA9.txt" is 9 UTF-8 bytes against 8 UTF-16 units, and 9 < 16, so
  // it gets 20; the third name is 9 bytes against 3 units, and 9 >= 6, so it gets 18.
  for (const auto& c : cases) {
    TTestItem item;
    item.FileName = c.name;
    std::vector<uint8_t> id;
    auto back = RoundTrip(item, &id);
    ASSERT_TRUE(back) << c.name;
    EXPECT_EQ(TypeOf(id, "FileName"), c.type) << c.name;
    EXPECT_EQ(back->FileName, c.name);
  }
  TTestItem item;
  // 300 characters do not fit a one-byte length, so WholePath takes type 12.
  item.WholePath = std::string(300, 'p');
  // 40000 lies outside the signed 16-bit range, so ImageIndex takes type 4.
  item.ImageIndex = 40000;
  // Above the signed 32-bit maximum, so reading back must restore the unsigned bits.
  item.CompressedSize = 0x80000001u;
  item.Crc = 0xFFFFFFFFu;
  // A fractional day must round-trip exactly.
  item.Date = 45000.5;
  // Tag is published by the base class.
  item.Tag = 7;
  std::vector<uint8_t> id;
  auto back = RoundTrip(item, &id);
  ASSERT_TRUE(back);
  EXPECT_EQ(TypeOf(id, "WholePath"), 12);
  EXPECT_EQ(TypeOf(id, "ImageIndex"), 4);
  EXPECT_EQ(TypeOf(id, "Crc"), 2);  // -1 as an 8-bit integer: same bits read back
  EXPECT_EQ(back->WholePath, item.WholePath);
  EXPECT_EQ(back->CompressedSize, 0x80000001u);
  EXPECT_EQ(back->Crc, 0xFFFFFFFFu);
  EXPECT_EQ(back->Date, 45000.5);
  EXPECT_EQ(back->Tag, 7);
}

// The 70000-character Comment would push the identifier past kMaxIdSize; the written identifier
// must still fit, and only Comment is lost.
TEST(ItemStream, OversizedItemDropsItsLongOptionalTexts) {
  TTestItem item;
  item.FileName = "a.txt";
  item.Comment = std::string(70000, 'c');
  std::vector<uint8_t> id;
  auto back = RoundTrip(item, &id);
  ASSERT_TRUE(back);
  EXPECT_LE(id.size(), nse::kMaxIdSize);
  EXPECT_EQ(back->FileName, "a.txt");
  EXPECT_TRUE(back->Comment.empty());
  // WholePath is published whatever Compact() says, so it cannot be shed, and WriteItemData
  // returns an empty vector.
  item.WholePath = std::string(70000, 'w');  // nothing left to drop: no identifier at all
  EXPECT_TRUE(nse::WriteItemData(item).empty());
}

// Builds a delegate identifier by hand: cb, the 0x61 0x03 marker, the data length, the stream at
// offset 6, and then two zero bytes left by the vector's zero fill.
TEST(ItemStream, DelegateItemIsReadFromOffsetSix) {
  TTestItem item;
  item.FileName = "docs";
  const auto data = nse::WriteItemData(item);
  std::vector<uint8_t> id(6 + data.size() + 2, 0);
  const size_t cb = 6 + data.size();
  id[0] = uint8_t(cb);
  id[1] = uint8_t(cb >> 8);
  id[2] = 0x61;
  id[3] = 0x03;
  id[4] = uint8_t(data.size());
  id[5] = uint8_t(data.size() >> 8);
  std::memcpy(id.data() + 6, data.data(), data.size());
  EXPECT_TRUE(nse::IsIDFPidl(id.data(), id.size()));
  // StripIDFPidl points at the two-byte data length at offset 4; ItemDataOf goes on from there to
  // the stream.
  EXPECT_EQ(nse::StripIDFPidl(id.data(), id.size()), id.data() + 4);
  auto span = nse::ItemDataOf(id.data(), id.size());
  ASSERT_TRUE(span);
  auto back = nse::ReadItemData(span->first, span->second);
  ASSERT_TRUE(back);
  EXPECT_EQ(static_cast<TTestItem&>(*back).FileName, "docs");
}

// What the shell's item allocator answers when asked for n bytes: its own 6 bytes (cb,
// the 0x61 0x03 marker, n), room for n bytes of ours, `extra` bytes of its own, and the
// terminator.
std::vector<uint8_t> DelegateAllocation(size_t n, size_t extra = 0) {
  // cb covers the extra bytes, but the length at offset 4 covers only n: for n=50 and extra=12 the
  // vector is 70 bytes long and cb is 68.
  std::vector<uint8_t> id(6 + n + extra + 2, 0);
  const size_t cb = 6 + n + extra;
  id[0] = uint8_t(cb);
  id[1] = uint8_t(cb >> 8);
  id[2] = 0x61;
  id[3] = 0x03;
  id[4] = uint8_t(n);
  id[5] = uint8_t(n >> 8);
  return id;
}

// PlaceDelegateItemData copies the stream to offset 6. With 12 extra bytes behind it, the span
// must still end after data.size() bytes, a size taken from the length field and not from cb.
TEST(ItemStream, DelegateItemWrittenBehindTheAllocatorsBytesReadsBack) {
  TTestItem item;
  item.FileName = "r\u00e9sum\u00e9.txt";
  item.Crc = 0xDEADBEEF;
  const auto data = nse::WriteItemData(item);
  for (size_t extra : {size_t(0), size_t(12)}) {
    auto id = DelegateAllocation(data.size(), extra);
    const auto header = std::vector<uint8_t>(id.begin(), id.begin() + 6);
    ASSERT_TRUE(nse::PlaceDelegateItemData(id.data(), data));
    EXPECT_EQ(std::vector<uint8_t>(id.begin(), id.begin() + 6), header);  // the allocator's bytes stay
    EXPECT_EQ(std::memcmp(id.data() + 6, "NSE", 3), 0);
    auto span = nse::ItemDataOf(id.data(), id.size());
    ASSERT_TRUE(span);
    EXPECT_EQ(span->second, data.size());
    auto back = nse::ReadItemData(span->first, span->second);
    ASSERT_TRUE(back);
    EXPECT_EQ(static_cast<TTestItem&>(*back).FileName, item.FileName);
    EXPECT_EQ(static_cast<TTestItem&>(*back).Crc, 0xDEADBEEFu);
  }
}

// The allocation is one byte short of the stream, so the call must fail before writing anything; a
// null identifier fails too.
TEST(ItemStream, DelegateAllocationTooSmallForTheDataIsRefused) {
  TTestItem item;
  item.FileName = "docs";
  const auto data = nse::WriteItemData(item);
  auto id = DelegateAllocation(data.size() - 1);
  const auto before = id;
  EXPECT_FALSE(nse::PlaceDelegateItemData(id.data(), data));
  EXPECT_EQ(id, before);  // nothing written
  EXPECT_FALSE(nse::PlaceDelegateItemData(nullptr, data));
}

// Each damaged copy must be stopped either by ItemDataOf or by ReadItemData returning null.
TEST(ItemStream, ForeignOrDamagedIdentifiersGiveNoItem) {
  TTestItem item;
  item.FileName = "x";
  const auto good = nse::BuildIdList(nse::WriteItemData(item));
  std::vector<std::vector<uint8_t>> bad;
  bad.push_back({});
  bad.push_back({4, 0, 'N', 'S'});                       // cb below 5
  // Breaks the "NSE" signature.
  auto wrongSig = good; wrongSig[2] = 'X'; bad.push_back(wrongSig);
  // Sets cb far beyond the bytes actually present.
  auto longCb = good; longCb[0] = 0xFF; longCb[1] = 0xFF; bad.push_back(longCb);
  // cb is set to each cut length, so the header agrees with the size and only the stream itself is
  // short.
  for (size_t cut = 5; cut + 1 < good.size(); cut += 3) {  // truncated streams
    auto t = good;
    t.resize(cut);
    t[0] = uint8_t(cut); t[1] = 0;
    bad.push_back(t);
  }
  auto unknownType = good;  // the FileName value's type byte becomes one we cannot size
  const std::string bytes(good.begin(), good.end());
  // The type byte sits 9 bytes after the length byte: 1 byte for the length plus 8 for "FileName".
  unknownType[bytes.find("\x08" "FileName") + 9] = 0x33;
  bad.push_back(unknownType);
  // Offset 10 holds the first letter of the class name, so no registered class matches.
  auto unknownClass = good; unknownClass[10] = 'X'; bad.push_back(unknownClass);
  for (const auto& id : bad) {
    auto span = nse::ItemDataOf(id.data(), id.size());
    const bool gotItem = span && nse::ReadItemData(span->first, span->second) != nullptr;
    EXPECT_FALSE(gotItem) << id.size();
  }
}
