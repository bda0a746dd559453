// The streaming JSON writer against nlohmann's dump(2), which the listing was printed with
// before: the same bytes for every kind of value, nesting and string content.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <functional>
#include <string>

#include "cli/JsonWriter.h"

namespace {

// Writes into a temporary file and reads the whole file back. The inner scope ends the writer
// before ftell measures the file, so anything it writes while being destroyed is counted; the
// position is then at the end, so ftell gives the length.
std::string Written(const std::function<void(cli::JsonWriter&)>& body) {
  std::FILE* f = std::tmpfile();
  {
    cli::JsonWriter w(f);
    body(w);
    w.EndDocument();
  }
  std::string out(static_cast<size_t>(std::ftell(f)), '\0');
  std::rewind(f);
  EXPECT_EQ(std::fread(out.data(), 1, out.size(), f), out.size());
  std::fclose(f);
  return out;
}

// The cases are the empty string, all bytes from 1 to 0x7F plus multi-byte UTF-8, common escapes,
// and an embedded NUL. Each must equal dump(2) plus one newline.
TEST(JsonWriter, StringsAreEscapedAsNlohmannDumpsThem) {
  std::string every;  // every byte below 0x80, then UTF-8 of two, three and four bytes
  for (int c = 1; c < 0x80; ++c) every += static_cast<char>(c);
  every += "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";
  for (const std::string& s : {std::string(), every, std::string("tab\there \"q\" back\\slash\n"),
                               std::string(1, '\0') + "after nul"}) {
    const std::string got = Written([&](cli::JsonWriter& w) { w.String(s); });
    EXPECT_EQ(got, nlohmann::json(s).dump(2) + "\n") << s;
  }
}

// The output must still parse as JSON, and the bytes that are not valid UTF-8 come back as the
// replacement characters listed in the expected string.
TEST(JsonWriter, BytesThatAreNotUtf8StillGiveValidJson) {
  const std::string got = Written([](cli::JsonWriter& w) { w.String("a\xff" "b\xc3(c\xed\xa0\x80"); });
  const nlohmann::json back = nlohmann::json::parse(got);
  EXPECT_EQ(back.get<std::string>(), "a\xef\xbf\xbd" "b\xef\xbf\xbd(c\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
}

TEST(JsonWriter, NestingMatchesDumpTwo) {
  // ordered_json keeps keys in insertion order, so its dump lists them in the order the writer
  // emits them.
  nlohmann::ordered_json want;
  want["archive"] = "x.zip";
  want["empty"] = nlohmann::ordered_json::array();
  want["none"] = nlohmann::ordered_json::object();
  want["members"] = nlohmann::ordered_json::array();
  // Sizes are 1, 2^20 and 2^40 (1099511627776), so the last one goes past 32 bits; ratio runs 0,
  // -1, -2 and is_dir is true only for i == 1.
  for (int i = 0; i < 3; ++i)
    want["members"].push_back({{"name", "m" + std::to_string(i)},
                               {"size", uint64_t{1} << (20 * i)},
                               {"ratio", -i},
                               {"is_dir", i == 1},
                               {"list", nlohmann::ordered_json::array({i, "s"})}});
  const std::string got = Written([](cli::JsonWriter& w) {
    w.BeginObject();
    w.Key("archive");
    w.String("x.zip");
    w.Key("empty");
    w.BeginArray();
    w.EndArray();
    w.Key("none");
    w.BeginObject();
    w.EndObject();
    w.Key("members");
    w.BeginArray();
    for (int i = 0; i < 3; ++i) {
      w.BeginObject();
      w.Key("name");
      w.String("m" + std::to_string(i));
      w.Key("size");
      w.Unsigned(uint64_t{1} << (20 * i));
      w.Key("ratio");
      w.Int(-i);
      w.Key("is_dir");
      w.Bool(i == 1);
      w.Key("list");
      w.BeginArray();
      w.Int(i);
      w.String("s");
      w.EndArray();
      w.EndObject();
    }
    w.EndArray();
    w.EndObject();
  });
  EXPECT_EQ(got, want.dump(2) + "\n");
}

}  // namespace
