// uu, xx and Base64 texts: line rules, Base64 wrapped at any width, MIME parts, tables,
// reports and multi-volume sets.
#include <gtest/gtest.h>

#include "engine/codec/UUDecode.h"
#include "engine/core/vroError.h"
#include "tests/engine/targz_test_util.h"

using namespace targztest;

namespace {

// uu alphabet: index n maps to the character 0x20 + n, except that index 0 is written as a
// backquote instead of a space, so zero sextets and the closing zero-count line use '`'. A full
// 45-byte line therefore starts with 'M'.
const std::string kUU = [] {
  std::string a;
  for (int c = 0x20; c < 0x60; ++c) a.push_back(static_cast<char>(c));
  a[0] = '`';
  return a;
}();
// xx alphabet in index order; the "table" cases below write its first 32 and its last 32
// characters on two separate lines.
const std::string kXX = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
// Standard Base64 alphabet, used only by B64.
const std::string kB64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Encodes data the way a uu or xx body is laid out: lines of at most 45 bytes, each led by
// alpha[count] and followed by four characters per three bytes. For 50 bytes that is a line of 1 +
// 60 characters, then alpha[5] with two groups (8 characters), then the closing line. No "begin"
// or "end" line is written; callers add them.
std::string Body(const std::string& data, const std::string& alpha) {
  std::string out;
  for (size_t at = 0; at < data.size(); at += 45) {
    const size_t n = std::min<size_t>(45, data.size() - at);
    out.push_back(alpha[n]);
    for (size_t i = 0; i < n; i += 3) {
      uint32_t v = 0;
      // i + k < n picks real bytes of this line; positions past the line's count read as 0, so the
      // last group is zero-padded to three bytes.
      for (size_t k = 0; k < 3; ++k) v = (v << 8) | (at + i + k < at + n ? static_cast<uint8_t>(data[at + i + k]) : 0);
      // Emits the 24-bit group as four 6-bit indexes, high bits first.
      for (int s = 18; s >= 0; s -= 6) out.push_back(alpha[(v >> s) & 63]);
    }
    out += "\n";
  }
  // A line holding only alpha[0] declares zero bytes and ends the body.
  return out + alpha[0] + "\n";
}

// Base64-encodes data with '=' padding, then cuts the flat text every width characters and ends
// each piece with CR LF. Widths that are not a multiple of four, such as 19, split groups across
// lines. Empty data gives an empty string.
std::string B64(const std::string& data, size_t width) {
  std::string flat;
  for (size_t i = 0; i < data.size(); i += 3) {
    uint32_t v = 0;
    const size_t n = std::min<size_t>(3, data.size() - i);
    for (size_t k = 0; k < 3; ++k) v = (v << 8) | (k < n ? static_cast<uint8_t>(data[i + k]) : 0);
    // A group of n real bytes yields n + 1 characters and 3 - n '='; one byte gives two characters
    // and "==", two bytes give three characters and "=".
    for (size_t k = 0; k < 4; ++k) flat.push_back(k <= n ? kB64[(v >> (18 - 6 * k)) & 63] : '=');
  }
  std::string out;
  // The last piece may be shorter than width.
  for (size_t i = 0; i < flat.size(); i += width) out += flat.substr(i, width) + "\r\n";
  return out;
}

// Deterministic test bytes; since 131 is odd, every run of 256 consecutive values covers all byte
// values, NUL, CR and LF included.
std::string Sample(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>((i * 131 + 7) & 0xFF));
  return s;
}

// Outcome of DecodeAll: Files[i] and Data[i] describe the same decoded file, Code stays 0 unless a
// raise ended decoding, and Reports keeps every OnReport call in order.
struct Result {
  int32_t Code = 0;
  std::vector<vro::UUFileInfo> Files;
  std::vector<std::string> Data;
  std::vector<std::pair<int32_t, std::string>> Reports;
};

// Finds and decodes each file in text in turn until FindNext returns false or an E_RAISE escapes.
// On a raise, the files decoded before it stay in the result and the error code goes into Code.
// fallback is passed to the decoder's constructor.
Result DecodeAll(const std::string& text, TDecodeMethod fallback = uudecode) {
  Result r;
  vro::MemorySource src(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  vro::UUDecoder dec(src, fallback);
  // The callback captures r by reference, and r outlives dec, so every report lands in it.
  dec.OnReport = [&](int32_t c, const std::string& d) { r.Reports.emplace_back(c, d); };
  try {
    vro::UUFileInfo f;
    while (dec.FindNext(f)) {
      vro::VectorSink out;
      dec.Decode(out);
      // Method is taken from Current() after Decode has run, not from what FindNext filled in.
      f.Method = dec.Current().Method;
      r.Files.push_back(f);
      r.Data.emplace_back(out.data.begin(), out.data.end());
    }
  } catch (const E_RAISE& e) {
    r.Code = e.ECode;
  }
  return r;
}

TEST(UUDecode, UuAndXxBodiesWithTheirModes) {
  const std::string data = Sample(1000);
  struct Case {
    std::string Text;
    TDecodeMethod Method;
    std::string Mode;
  };
  // The mode is expected verbatim, leading zero included. The third case has a junk line before
  // begin, and the fourth declares its alphabet with a "table" line followed by two 32-character
  // lines.
  const std::vector<Case> cases = {
      {"begin 644 a.bin\n" + Body(data, kUU) + "end\n", uudecode, "644"},
      {"begin 0444 a.bin\n" + Body(data, kUU) + "end\n", uudecode, "0444"},
      {"junk\nbegin 600 a.bin\n" + Body(data, kXX) + "end\n", xxdecode, "600"},
      {"table\n" + kXX.substr(0, 32) + "\n" + kXX.substr(32) + "\nbegin 644 a.bin\n" + Body(data, kXX) + "end\n",
       xxdecode, "644"},
  };
  for (const auto& c : cases) {
    const auto r = DecodeAll(c.Text);
    ASSERT_EQ(r.Code, 0);
    ASSERT_EQ(r.Files.size(), 1u);
    EXPECT_EQ(r.Files[0].Name, "a.bin");
    EXPECT_EQ(r.Files[0].Mode, c.Mode);
    EXPECT_EQ(r.Files[0].Method, c.Method);
    EXPECT_EQ(r.Data[0], data);
  }
  // CR LF line ends and a custom alphabet through "table".
  std::string custom = kXX;
  // A reversed alphabet matches neither uu nor xx, so only the table can decode this body.
  std::reverse(custom.begin(), custom.end());
  std::string text = "table\n" + custom.substr(0, 32) + "\n" + custom.substr(32) + "\nbegin 644 c\n" +
                     Body(data, custom) + "end\n";
  std::string crlf;
  // Every LF becomes CR LF, including those inside the table and the body.
  for (char ch : text) ch == '\n' ? crlf += "\r\n" : crlf += ch;
  const auto r = DecodeAll(crlf);
  ASSERT_EQ(r.Code, 0);
  EXPECT_TRUE(r.Files.at(0).CustomTable);
  EXPECT_EQ(r.Data.at(0), data);
}

TEST(UUDecode, LineCountsThatDoNotFitTheLineAreUnexpectedEndOfLine) {
  const std::string good = "begin 644 x\n" + Body(Sample(90), kUU);
  struct Case {
    const char* What;
    std::string Text;
    int32_t Code;
  };
  // 'M' announces 45 bytes (60 characters) but only four follow. '-' announces 13 bytes (20
  // characters) but eight follow. 61 characters exceed a full line's 60, and '~' lies outside
  // 0x20..0x60. Body(90) starts with a 62-character line (count, 60 characters, LF), so cutting at
  // 62 ends the input right after that line. The size line must equal the decoded 90 bytes.
  const std::vector<Case> cases = {
      {"count longer than the line", "begin 644 x\nM86)C\n`\nend\n", E_UNEXPECTEDEOL},
      {"short line cut", "begin 644 x\n-86)C9&5F\n`\nend\n", E_UNEXPECTEDEOL},
      {"full line too long", "begin 644 x\n" + std::string("M") + std::string(61, '!') + "\n`\nend\n", E_UNEXPECTEDEOL},
      {"character outside the alphabet", "begin 644 x\n#86~C\n`\nend\n", E_CORRUPTINPUT},
      {"no end line", good, 0},  // the zero-count line ended the data
      {"input ends inside the data", "begin 644 x\n" + Body(Sample(90), kUU).substr(0, 62), E_UNEXPECTEDEOF},
      {"size line disagrees", "size 91\n" + good + "end\n", E_BADLENGTHS},
      {"size line agrees", "size 90\n" + good + "end\n", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeAll(c.Text).Code, c.Code) << c.What;
}

TEST(UUDecode, Base64WrappedAtAnyWidthAndShortBodies) {
  // Sizes cover empty input, each padding case (1, 2 and 3 bytes) and multi-line bodies. Widths
  // include 19, which splits four-character groups across lines.
  for (size_t size : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(10), size_t(57), size_t(5000)}) {
    const std::string data = Sample(size);
    for (size_t width : {size_t(4), size_t(19), size_t(60), size_t(76), size_t(200)}) {
      SCOPED_TRACE(std::to_string(size) + " bytes at width " + std::to_string(width));
      // sharutils form: the body ends at a "====" line.
      const std::string sharutils = "begin-base64 644 s.bin\n" + B64(data, width) + "====\n";
      // MIME form: a text part comes first, and the attachment's Content-Type and
      // Content-Disposition headers are folded onto a second line that starts with a space.
      const std::string mime =
          "From: a\r\nSubject: b\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"XX\"\r\n\r\n"
          "--XX\r\nContent-Type: text/plain\r\n\r\nhello\r\n--XX\r\n"
          "Content-Type: application/octet-stream;\r\n name=\"m.bin\"\r\n"
          "Content-Transfer-Encoding: base64\r\n"
          "Content-Disposition: attachment;\r\n filename=\"m.bin\"\r\n\r\n" +
          B64(data, width) + "\r\n--XX--\r\n";
      // The text part must not yield a file, so each form gives exactly one.
      for (const auto& text : {sharutils, mime}) {
        const auto r = DecodeAll(text);
        ASSERT_EQ(r.Code, 0);
        ASSERT_EQ(r.Files.size(), 1u);
        EXPECT_EQ(r.Files[0].Method, B64Decode);
        EXPECT_EQ(r.Data[0], data);
      }
      EXPECT_TRUE(DecodeAll(mime).Files.at(0).Mime);
      EXPECT_EQ(DecodeAll(mime).Files.at(0).Name, "m.bin");
    }
  }
}

TEST(UUDecode, MimePartsNeedBase64AndAName) {
  const std::string body = B64("abc", 76);
  struct Case {
    const char* What;
    std::string Text;
    size_t Files;
  };
  // Only a part marked base64 yields a file, and the marking is matched here regardless of letter
  // case. The part must also carry a name, taken from either the Content-Type name or the
  // Content-Disposition filename parameter, quoted or not.
  const std::vector<Case> cases = {
      {"plain text part", "Content-Type: text/plain\n\n" + body, 0},
      {"no name", "Content-Transfer-Encoding: base64\n\n" + body, 0},
      {"name from the content type", "Content-Type: a/b; name=n.txt\nContent-Transfer-Encoding: BASE64\n\n" + body, 1},
      {"unquoted file name", "Content-Transfer-Encoding: base64\nContent-Disposition: attachment; filename=f.txt\n\n" +
                                 body, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeAll(c.Text).Files.size(), c.Files) << c.What;
}

TEST(UUDecode, EncodedLineBeforeBeginIsReportedOnce) {
  // Body(200) is four full lines, one 20-byte line and the zero-count line. The text repeats it,
  // putting twelve encoded lines before begin, yet exactly one report is expected and the later
  // file still decodes.
  const std::string lines = Body(Sample(200), kUU);
  const auto r = DecodeAll(lines + lines + "begin 644 x\n" + Body("ok", kUU) + "end\n");
  ASSERT_EQ(r.Code, 0);
  ASSERT_EQ(r.Reports.size(), 1u);
  EXPECT_EQ(r.Reports[0].first, 25241);
  EXPECT_EQ(r.Reports[0].second, "line starting with 77 found before \"begin\"");
  EXPECT_EQ(r.Data.at(0), "ok");
}

TEST(UUDecode, NothingWithinMaxHeaderLines) {
  std::string text;
  for (int i = 0; i < 150; ++i) text += "text line\n";
  text += "begin 644 late\n" + Body("x", kUU) + "end\n";
  vro::MemorySource src(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  vro::UUDecoder dec(src, uudecode, 100);
  vro::UUFileInfo f;
  EXPECT_FALSE(dec.FindNext(f));
  // The decoder built with its default limit must not find it either.
  EXPECT_EQ(DecodeAll(text).Files.size(), 0u);
}

TEST(UUDecode, MultiVolumeSetGoesOnInTheNextPart) {
  const std::string data = Sample(4500);
  const std::string body = Body(data, kUU);
  // Cuts just after the first LF at or past the middle, so each part holds whole lines.
  const size_t cut = body.find('\n', body.size() / 2) + 1;
  const std::string part1 = "begin 999 set.bin\n" + body.substr(0, cut);
  const std::string part2 = body.substr(cut) + "end\n";
  vro::MemorySource src1(reinterpret_cast<const uint8_t*>(part1.data()), part1.size());
  vro::UUDecoder dec(src1);
  vro::UUFileInfo f;
  ASSERT_TRUE(dec.FindNext(f));
  // The mode comes back as written even though 9 is not an octal digit.
  EXPECT_EQ(f.Mode, "999");
  vro::VectorSink out;
  dec.Decode(out);
  // Part one has no zero-count line and no end line, so the file is still open.
  EXPECT_FALSE(dec.Finished());
  vro::MemorySource src2(reinterpret_cast<const uint8_t*>(part2.data()), part2.size());
  // Continue reads the rest from a new source into the same sink, appending to what part one
  // produced.
  dec.Continue(src2, out);
  EXPECT_TRUE(dec.Finished());
  EXPECT_EQ(std::string(out.data.begin(), out.data.end()), data);
}

TEST(UUDecode, SharutilsOutputRoundTrips) {
  if (!HaveTool("uuencode")) GTEST_SKIP() << "sharutils missing";
  TempDir dir;
  const std::string data = Sample(30000);
  WriteFile((dir.Path / "in").string(), {data.begin(), data.end()});
  // Runs plain uuencode and -m, which writes Base64. The header's name is out.name, not the input
  // path.
  for (const char* opt : {"", "-m"}) {
    std::string text;
    ASSERT_EQ(RunCmd("uuencode " + std::string(opt) + " '" + (dir.Path / "in").string() + "' out.name", &text), 0);
    const auto r = DecodeAll(text);
    ASSERT_EQ(r.Code, 0) << opt;
    ASSERT_EQ(r.Files.size(), 1u);
    EXPECT_EQ(r.Files[0].Name, "out.name");
    EXPECT_EQ(r.Data[0], data);
  }
}

}  // namespace
