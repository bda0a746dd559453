/*
 * Checks that converting UTF-8 to UTF-16 and back restores text with one- to four-byte sequences,
 * and that malformed UTF-8 is rejected and turned into the replacement character. It also checks
 * BSTR length and null handling, and GUID parsing and formatting.
 */
#include <gtest/gtest.h>

#include "common/ComTypes.h"
#include "common/Utf.h"

TEST(Utf, RoundTripsAcrossPlanes) {
  const std::string samples[] = {"", "plain", "caf\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC",
                                 "\xF0\x9F\x98\x80 emoji"};
  for (const auto& s : samples) {
    EXPECT_TRUE(plat::IsValidUtf8(s));
    EXPECT_EQ(plat::Utf16ToUtf8(plat::Utf8ToUtf16(s)), s);
  }
  // A character outside the basic plane takes two UTF-16 units.
  EXPECT_EQ(plat::Utf8ToUtf16("\xF0\x9F\x98\x80").size(), 2u);  // a surrogate pair
}

TEST(Utf, MalformedInputBecomesReplacement) {
  const std::string bad[] = {"\xC0\xAF", "\xED\xA0\x80", "\xE6\x97", "\xFF"};
  for (const auto& s : bad) {
    EXPECT_FALSE(plat::IsValidUtf8(s)) << s;
    // Each sample is invalid, and after the round trip it must contain the UTF-8 replacement
    // character rather than the bad bytes passed through or dropped.
    EXPECT_NE(plat::Utf16ToUtf8(plat::Utf8ToUtf16(s)).find("\xEF\xBF\xBD"), std::string::npos);
  }
}

TEST(ComTypes, BstrHasLengthPrefixAndNullIsEmpty) {
  plat::BStr b("h\xC3\xA9llo");
  // The length counts UTF-16 units, so the two-byte UTF-8 character counts once and the string has
  // 5.
  EXPECT_EQ(SysStringLen(b.get()), 5u);
  EXPECT_EQ(b.str(), "h\xC3\xA9llo");
  EXPECT_EQ(plat::FromBSTR(nullptr), "");
  EXPECT_EQ(SysStringLen(nullptr), 0u);
}

TEST(ComTypes, GuidTextRoundTrip) {
  GUID g{};
  ASSERT_TRUE(plat::GuidFromString("{065354F2-0925-413C-9D7F-3E408D8CC1E8}", g));
  EXPECT_EQ(g.Data1, 0x065354F2u);
  EXPECT_EQ(g.Data4[7], 0xE8);
  EXPECT_EQ(plat::GuidToString(g), "{065354F2-0925-413C-9D7F-3E408D8CC1E8}");
  // Rejected forms: empty text, missing braces, a non-hex digit, and a wrong separator.
  const char* bad[] = {"", "065354F2-0925-413C-9D7F-3E408D8CC1E8", "{065354F2-0925-413C-9D7F-3E408D8CC1EZ}",
                       "{065354F2+0925-413C-9D7F-3E408D8CC1E8}"};
  for (const char* s : bad) EXPECT_FALSE(plat::GuidFromString(s, g)) << s;
}
