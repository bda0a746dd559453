// TGZip: one gzip file per source, named by Extension, accepted by gzip -t and reproduced
// by gunzip; a source is never mapped onto itself; existing targets go through OnFileExists.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/codec/Gzip.h"
#include "engine/core/vroError.h"
#include "engine/tar/vroGzip.h"
#include "engine/tar/vroGzipWriter.h"
#include "tests/engine/targz_test_util.h"

namespace fs = std::filesystem;
using namespace targztest;

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Sources go in src_ and outputs in out_, both inside a per-test TempDir.
class GZipWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    src_ = dir_.Path / "src";
    out_ = dir_.Path / "out";
    fs::create_directories(src_);
    fs::create_directories(out_);
  }
  void Put(const std::string& name, const std::string& data) { WriteFile((src_ / name).string(), Bytes(data)); }
  void Setup(TGZip& g, const std::string& fileSpec) {
    // Each source becomes its own gzip file in OutputDir or beside the source, so nothing is
    // checked at this path.
    g.SetArchiveFile((src_ / "unused.gz").string());
    g.FileSpec = {(src_ / fileSpec).string()};
    // Only files directly in src_ match the spec.
    g.RecurseDirs = false;
    // Codes are collected so tests can compare the exact list of errors raised.
    g.OnError = [this](TZipCommon&, const std::string&, const std::string&, const std::string&, int32_t c) {
      codes_.push_back(c);
    };
  }
  // The decoded content and the stored name of a gzip file we wrote.
  std::pair<std::string, std::string> Decode(const fs::path& gz) {
    const auto data = ReadFile(gz.string());
    vro::MemorySource in(data);
    vro::VectorSink out;
    const auto info = vro::GzipDecompress(in, out);
    // at(0) throws if the file decoded to no members.
    return {std::string(out.data.begin(), out.data.end()), info.Members.at(0).Header.Name};
  }

  TempDir dir_;
  fs::path src_, out_;
  std::vector<int32_t> codes_;
};

TEST_F(GZipWriter, NamesFollowExtensionAndGzipReproducesTheFiles) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "row " + std::to_string(i % 97) + "\n";
  std::string noise(300000, '\0');
  uint32_t x = 5;
  for (auto& c : noise) c = static_cast<char>((x = x * 1664525 + 1013904223) >> 24);
  Put("text.txt", text);
  Put("noise.bin", noise);
  Put("empty.dat", "");
  struct Case {
    TGZipExt Ext;
    bool OwnFolder;  // output beside the sources
    std::map<std::string, std::string> Targets;  // source -> gzip name
  };
  // exUnderScore replaces the last character of the name with '_'. exNone keeps the source name
  // when writing elsewhere, but appends .gz beside the source so the target is not the source.
  const std::vector<Case> cases = {
      {exAppendGZ, false, {{"text.txt", "text.txt.gz"}, {"noise.bin", "noise.bin.gz"}, {"empty.dat", "empty.dat.gz"}}},
      {exUnderScore, false, {{"text.txt", "text.tx_"}, {"noise.bin", "noise.bi_"}, {"empty.dat", "empty.da_"}}},
      {exNone, false, {{"text.txt", "text.txt"}, {"noise.bin", "noise.bin"}, {"empty.dat", "empty.dat"}}},
      {exNone, true, {{"text.txt", "text.txt.gz"}, {"noise.bin", "noise.bin.gz"}, {"empty.dat", "empty.dat.gz"}}},
  };
  const std::map<std::string, std::string> content = {{"text.txt", text}, {"noise.bin", noise}, {"empty.dat", ""}};
  for (const auto& c : cases) {
    // Ext * 10 + OwnFolder gives each case a distinct trace value.
    SCOPED_TRACE(static_cast<int>(c.Ext) * 10 + c.OwnFolder);
    // Each extension gets its own output folder, so the cases' files never mix.
    const fs::path folder = c.OwnFolder ? src_ : out_ / std::to_string(c.Ext);
    fs::create_directories(folder);
    TGZip g;
    Setup(g, "*.*");
    g.Extension = c.Ext;
    g.OutputDir = folder.string();
    g.DeflateType = dtDeflateX;
    // Execute returns the number of gzip files written: one for each of the three sources.
    EXPECT_EQ(g.Execute(), 3);
    EXPECT_TRUE(codes_.empty());
    for (const auto& [source, target] : c.Targets) {
      const fs::path gz = folder / target;
      ASSERT_TRUE(fs::exists(gz)) << gz;
      const auto [data, stored] = Decode(gz);
      EXPECT_EQ(data, content.at(source));
      EXPECT_EQ(stored, source);
      // This matters most for exNone, where the output shares the source's name in another folder.
      EXPECT_EQ(ReadFile((src_ / source).string()), Bytes(content.at(source)));  // sources untouched
      if (!HaveTool("gzip")) continue;
      std::string out;
      EXPECT_EQ(RunCmd("gzip -t '" + gz.string() + "' 2>&1", &out), 0) << out;
      EXPECT_EQ(RunCmd("gunzip -c < '" + gz.string() + "'", &out), 0);
      EXPECT_EQ(out, content.at(source));
    }
    // Removes the outputs written beside the sources, so src_ again holds only the sources.
    if (c.OwnFolder)
      for (const auto& [source, target] : c.Targets) fs::remove(folder / target);
  }
  // The incompressible file still gives a valid stream, larger than the file.
  EXPECT_GT(fs::file_size(out_ / std::to_string(exAppendGZ) / "noise.bin.gz"), noise.size());
}

TEST_F(GZipWriter, UnderscoreNeverMapsASourceOntoItself) {
  Put("done.tx_", "already compressed, by name");
  Put("plain.txt", "plain");
  // Runs once with OutputDir set and once writing beside the sources. done.tx_ must be refused
  // both times.
  for (const bool elsewhere : {true, false}) {
    codes_.clear();
    TGZip g;
    Setup(g, "*.*");
    g.Extension = exUnderScore;
    if (elsewhere) g.OutputDir = out_.string();
    g.ConfirmOverwrites = false;  // even with overwrites allowed
    // Only plain.txt is written. In the second run, src_ does not yet hold plain.tx_ when the
    // files are listed.
    EXPECT_EQ(g.Execute(), 1);
    EXPECT_EQ(codes_, std::vector<int32_t>{E_SAMENAME});
    EXPECT_EQ(ReadFile((src_ / "done.tx_").string()), Bytes("already compressed, by name"));
    // done.tx_ is refused by name even when its output would land in another folder.
    EXPECT_FALSE(fs::exists(out_ / "done.tx_"));
  }
  // Written by the second run, which puts plain.tx_ beside its source.
  EXPECT_EQ(Decode(src_ / "plain.tx_").first, "plain");
}

TEST_F(GZipWriter, ExistingTargetsGoThroughOnFileExists) {
  Put("a.txt", "new content");
  const fs::path target = out_ / "a.txt.gz";
  struct Case {
    bool Handler;
    TOverwriteMode Mode;
    bool Replaced;
    std::vector<int32_t> Codes;
  };
  // Without a handler the writer raises E_REQUIREDEVENT and leaves the target. With one, the
  // returned mode decides between skipping and replacing.
  for (const Case& c : {Case{false, omOverwrite, false, {E_REQUIREDEVENT}}, Case{true, omSkip, false, {}},
                       Case{true, omOverwrite, true, {}}}) {
    // Every case starts from the same old target.
    WriteFile(target.string(), Bytes("old"));
    codes_.clear();
    TGZip g;
    Setup(g, "a.txt");
    g.OutputDir = out_.string();
    int asked = 0;
    if (c.Handler)
      g.OnFileExists = [&](TZipCommon&, const std::string& name, std::string&, TOverwriteMode& m) {
        EXPECT_EQ(name, target.string());
        ++asked;
        m = c.Mode;
      };
    // Execute counts only files actually written.
    EXPECT_EQ(g.Execute(), c.Replaced ? 1 : 0);
    EXPECT_EQ(codes_, c.Codes);
    EXPECT_EQ(asked, c.Handler ? 1 : 0);
    if (c.Replaced)
      EXPECT_EQ(Decode(target).first, "new content");
    else
      EXPECT_EQ(ReadFile(target.string()), Bytes("old"));
  }
}

TEST_F(GZipWriter, DeleteIsRefused) {
  Put("a.txt", "x");
  TGZip g;
  Setup(g, "a.txt");
  // Deleting makes no sense for a one-file-per-source writer: it reports E_BADARCTYPE and writes
  // nothing.
  g.Switch = swDelete;
  EXPECT_EQ(g.Execute(), 0);
  EXPECT_EQ(codes_, std::vector<int32_t>{E_BADARCTYPE});
  EXPECT_TRUE(fs::is_empty(out_));
}

// An old multi-part gzip (flag bit 1, a part number where RFC 1952 has the header CRC)
// is reported with its own message and nothing is written.
TEST(UnGZipMultiPart, ReportsMultiPartAndWritesNothing) {
  TempDir dir;
  const std::string text = "part one of a set";
  vro::MemorySource in(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  vro::VectorSink gz;
  // With an empty name the writer adds no optional fields, so the fixed header ends at offset 10.
  vro::GzipCompress(in, gz, "", 0, 6);
  // Sets flag bit 1 and inserts two bytes right after the fixed header, where such a flag expects
  // its two-byte field.
  gz.data[3] |= vro::kGzFHcrc;
  gz.data.insert(gz.data.begin() + 10, {0x01, 0x00});  // part 1
  const std::string path = (dir.Path / "set.txt.gz").string();
  WriteFile(path, gz.data);
  const fs::path out = dir.Path / "out";
  fs::create_directories(out);
  TUnGZip g;
  std::vector<int32_t> codes;
  g.OnError = [&](TZipCommon&, const std::string&, const std::string&, const std::string&, int32_t c) {
    codes.push_back(c);
  };
  g.SetArchiveFile(path);
  g.ExtractDir = out.string();
  g.FileSpec = {"*.*"};
  // Extract returns 0 with the single kGzMultiPart code, and out stays empty.
  EXPECT_EQ(g.Extract(), 0);
  EXPECT_EQ(codes, std::vector<int32_t>{vro::kGzMultiPart});
  EXPECT_TRUE(fs::is_empty(out));
}

}  // namespace
