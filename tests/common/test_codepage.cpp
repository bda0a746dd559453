/*
 * Checks text conversion between UTF-8 and single-byte and Shift_JIS code pages, in both
 * directions. The known cases must round-trip and report no loss. The lossy cases must come out
 * with '?' and report loss. ASCII must pass through every page unchanged.
 */
#include <gtest/gtest.h>

#include "common/CodePage.h"
#include "common/Utf.h"

namespace {

// One known pairing: the bytes in code page cp and the same text as UTF-8.
struct Case {
  unsigned cp;
  std::string bytes;
  std::string utf8;
};

// The 932 rows cover single-byte half-width characters and a double-byte character whose trail
// byte is a backslash; 65001 must pass UTF-8 through as is.
const Case kCases[] = {
    {437, "\xC9\xCD\xBB\xBA\xC8\xBC", "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\xE2\x95\x91\xE2\x95\x9A\xE2\x95\x9D"},  // ╔═╗║╚╝
    {437, "caf\x82 \x81\xE1 \x9C", "caf\xC3\xA9 \xC3\xBC\xC3\x9F \xC2\xA3"},                  // café üß £
    {437, "\xB0\xB1\xB2\xDB", "\xE2\x96\x91\xE2\x96\x92\xE2\x96\x93\xE2\x96\x88"},              // ░▒▓█
    {850, "\x82\x90\xD5\x9E\xB5", "\xC3\xA9\xC3\x89\xC4\xB1\xC3\x97\xC3\x81"},                  // éÉı×Á
    {1252, "\x80 \xE9\xC0 \x93q\x94", "\xE2\x82\xAC \xC3\xA9\xC3\x80 \xE2\x80\x9Cq\xE2\x80\x9D"},  // € éÀ “q”
    {932, "\x93\xFA\x96\x7B\x8C\xEA", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},                  // 日本語
    {932, "\xB1\xB2 a\\b", "\xEF\xBD\xB1\xEF\xBD\xB2 a\\b"},                                   // ｱｲ a\b
    {932, "\x83\x5C", "\xE3\x82\xBD"},                                                          // ソ: 0x5C as trail byte
    {65001, "\xC3\xA9", "\xC3\xA9"},
};

}  // namespace

TEST(CodePage, DecodesAndEncodesKnownText) {
  for (const auto& c : kCases) {
    EXPECT_EQ(plat::ToUtf8(c.bytes, c.cp), c.utf8) << "cp " << c.cp;
    // The flag starts false so the test fails unless FromUtf8 sets it to true.
    bool lossless = false;
    EXPECT_EQ(plat::FromUtf8(c.utf8, c.cp, &lossless), c.bytes) << "cp " << c.cp;
    EXPECT_TRUE(lossless) << "cp " << c.cp;
  }
}

TEST(CodePage, OemPagesRoundTripEveryByte) {
  for (unsigned cp : {437u, 850u}) {
    std::string all;
    // Builds all 255 non-zero byte values; byte 0 is left out of the string.
    for (int b = 1; b < 256; ++b) all += char(b);
    const std::string text = plat::OemToUtf8(all, cp);
    // Decoding must give valid UTF-8 for every byte, and encoding it again must return the exact
    // bytes.
    EXPECT_TRUE(plat::IsValidUtf8(text));
    bool lossless = false;
    EXPECT_EQ(plat::Utf8ToOem(text, cp, &lossless), all) << "cp " << cp;
    EXPECT_TRUE(lossless);
  }
}

TEST(CodePage, UnrepresentableTextIsFlagged) {
  struct Lossy {
    unsigned cp;
    std::string utf8;
    std::string expected;
  } cases[] = {
      {437, "\xE6\x97\xA5x", "?x"},        // 日 has no OEM form
      {1252, "a\xC4\x81z", "a?z"},         // ā: no best-fit "a"
      {850, "\xE2\x82\xAC", "?"},          // € is not in 850
      {932, "caf\xC3\xA9", "caf?"},        // é is not in Shift_JIS
  };
  for (const auto& c : cases) {
    // The flag starts true here, so the conversion itself must clear it.
    bool lossless = true;
    EXPECT_EQ(plat::FromUtf8(c.utf8, c.cp, &lossless), c.expected) << "cp " << c.cp;
    EXPECT_FALSE(lossless) << "cp " << c.cp;
  }
  bool lossless = true;
  // Invalid UTF-8 input (a 0xFF byte) is also reported as loss.
  plat::Utf8ToAnsi("bad \xFF byte", plat::cpAnsiLatin1, &lossless);
  EXPECT_FALSE(lossless);
}

TEST(CodePage, AsciiPassesEveryPage) {
  const std::string ascii = "Readme.TXT dir\\sub/x ~!@#$%^&*()";
  for (unsigned cp : {437u, 850u, 932u, 1252u, 65001u}) {
    bool lossless = false;
    EXPECT_EQ(plat::ToUtf8(ascii, cp), ascii);
    EXPECT_EQ(plat::FromUtf8(ascii, cp, &lossless), ascii);
    EXPECT_TRUE(lossless);
  }
  // The forms without a page argument use defaults: 0xE9 decodes as in the 1252 row above, and
  // 0x82 as in the 437 and 850 rows.
  EXPECT_EQ(plat::AnsiToUtf8("caf\xE9"), "caf\xC3\xA9");
  EXPECT_EQ(plat::Utf8ToAnsi("caf\xC3\xA9"), "caf\xE9");
  EXPECT_EQ(plat::OemToUtf8("caf\x82"), "caf\xC3\xA9");
}
