/*
 * Tests the INI profile functions against a sample with CRLF line ends, comments, quoted and blank
 * values, a repeated key and a section name that recurs in another letter case. Each fixture test
 * writes the sample into a fresh temporary folder and then reads, lists, writes or deletes through
 * the plat::Ini functions. The standalone tests cover creating a file from nothing, values holding
 * line breaks, and LF-only files without a final line break.
 */
#include <gtest/gtest.h>

#include "tests/common/TestDir.h"
#include "common/Profile.h"

namespace {

// Each line exercises one parsing rule that the case table below checks: trimming, quotes, empty
// values, tabs, a repeated key, a commented-out key, and a second section that differs from the
// first only in case.
const char kSample[] =
    "; installed plug-ins\r\n"
    "[General]\r\n"
    "Name = Orvane \r\n"
    "Quoted=\"  spaced  \"\r\n"
    "Single='x'\r\n"
    "Half=\"abc\r\n"
    "Empty=\r\n"
    "  Indented\t=\tvalue with  inner  \r\n"
    "Twice=first\r\n"
    "Twice=second\r\n"
    ";Name=commented\r\n"
    "\r\n"
    "[Plugins]\r\n"
    "GUID={065354F2-0925-413C-9D7F-3E408D8CC1E8}\r\n"
    "[general]\r\n"
    "Name=Second section\r\n";

class Profile : public ::testing::Test {
 protected:
  // SetUp rewrites the sample before every test, so edits made by one test never reach another.
  void SetUp() override { ASSERT_TRUE(WriteText(file_, kSample)); }
  TestDir dir_;
  // file_ is declared after dir_ because members are initialised in declaration order, and the
  // path needs the folder to exist already.
  std::string file_ = dir_ / "plugins.ini";
};

}  // namespace

TEST_F(Profile, ReadsLikeGetPrivateProfileString) {
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"General", "Name", "Orvane"},           // trimmed; the first of two [General] sections
      {"GENERAL", "name", "Orvane"},           // names ignore case
      {"General", "Quoted", "  spaced  "},     // enclosing quotes go, blanks inside stay
      {"General", "Single", "x"},
      {"General", "Half", "\"abc"},            // an unmatched quote stays
      {"General", "Empty", ""},
      {"General", "Indented", "value with  inner"},
      {"General", "Twice", "first"},
      {"plugins", "guid", "{065354F2-0925-413C-9D7F-3E408D8CC1E8}"},
      {"General", "Missing", "dflt"},          // default, trailing blanks removed
      {"Nowhere", "Name", "dflt"},
  };
  // The default has trailing blanks so the table can show that they are trimmed from a returned
  // default as well.
  for (const auto& c : cases)
    EXPECT_EQ(plat::IniReadString(file_, c.section, c.key, "dflt  "), c.expected) << c.section << "/" << c.key;
  // A file that does not exist yields the default.
  EXPECT_EQ(plat::IniReadString(dir_ / "missing.ini", "General", "Name", "d"), "d");
}

TEST_F(Profile, ListsSectionsAndKeysInFileOrder) {
  // Sections come back in file order, with both spellings of General kept. IniKeys for "general"
  // returns only the first matching section's keys, and the repeated Twice key twice.
  EXPECT_EQ(plat::IniSections(file_), (std::vector<std::string>{"General", "Plugins", "general"}));
  EXPECT_EQ(plat::IniKeys(file_, "general"),
            (std::vector<std::string>{"Name", "Quoted", "Single", "Half", "Empty", "Indented", "Twice", "Twice"}));
  EXPECT_TRUE(plat::IniKeys(file_, "Nowhere").empty());
  EXPECT_TRUE(plat::IniSections(dir_ / "missing.ini").empty());
}

TEST_F(Profile, WritesInPlaceAndKeepsTheRest) {
  // Section and key match without regard to case, so this rewrites the existing Name line in the
  // first General section instead of adding one.
  ASSERT_TRUE(plat::IniWriteString(file_, "general", "NAME", "Changed"));
  // A new key in an existing section goes after that section's last key, which puts Extra after
  // GUID.
  ASSERT_TRUE(plat::IniWriteString(file_, "Plugins", "Extra", "1"));
  // A section that does not exist is appended at the end of the file.
  ASSERT_TRUE(plat::IniWriteString(file_, "New Section", "Key", "v"));
  EXPECT_EQ(plat::IniReadString(file_, "General", "Name"), "Changed");
  EXPECT_EQ(plat::IniReadString(file_, "general", "Quoted"), "  spaced  ");
  EXPECT_EQ(plat::IniReadString(file_, "Plugins", "Extra"), "1");
  EXPECT_EQ(plat::IniReadString(file_, "Plugins", "GUID"), "{065354F2-0925-413C-9D7F-3E408D8CC1E8}");
  EXPECT_EQ(plat::IniReadString(file_, "New Section", "Key"), "v");
  EXPECT_EQ(plat::IniKeys(file_, "Plugins"), (std::vector<std::string>{"GUID", "Extra"}));
  EXPECT_EQ(plat::IniSections(file_), (std::vector<std::string>{"General", "Plugins", "general", "New Section"}));
  // Rewriting keeps lines it does not touch, including the leading comment.
  EXPECT_NE(ReadText(file_).find("; installed plug-ins"), std::string::npos);
}

TEST_F(Profile, DeletesKeysAndSections) {
  // Deleting also matches section and key without regard to case, and it removes only that key.
  ASSERT_TRUE(plat::IniDeleteKey(file_, "GENERAL", "quoted"));
  EXPECT_EQ(plat::IniReadString(file_, "General", "Quoted", "gone"), "gone");
  EXPECT_EQ(plat::IniReadString(file_, "General", "Single"), "x");
  ASSERT_TRUE(plat::IniDeleteSection(file_, "plugins"));
  EXPECT_EQ(plat::IniReadString(file_, "Plugins", "GUID", "gone"), "gone");
  // Only the section that matches first goes; both spellings of General remain.
  EXPECT_EQ(plat::IniSections(file_), (std::vector<std::string>{"General", "general"}));
}

TEST(ProfileFile, CreatesFileAndSection) {
  TestDir dir;
  const std::string file = dir / "options.ini";
  ASSERT_TRUE(plat::IniWriteString(file, "Install", "Files", "setup.exe"));
  // A new file gets CRLF line ends and no blank line before the first section.
  EXPECT_EQ(ReadText(file), "[Install]\r\nFiles=setup.exe\r\n");
  ASSERT_TRUE(plat::IniWriteString(file, "Antivirus", "Custom", "scan.exe"));
  EXPECT_EQ(plat::IniReadString(file, "Antivirus", "Custom"), "scan.exe");
  EXPECT_EQ(plat::IniReadString(file, "Install", "Files"), "setup.exe");
  // Writing fails when the folder that should hold the file does not exist.
  EXPECT_FALSE(plat::IniWriteString(plat::JoinPath(dir / "no-such-folder", "x.ini"), "S", "K", "V"));
}

TEST(ProfileFile, ValueCannotStartASection) {
  TestDir dir;
  const std::string file = dir / "x.ini";
  // Line breaks inside the value must not let it start a new section or key, so S with its single
  // key K is all the file shows.
  ASSERT_TRUE(plat::IniWriteString(file, "S", "K", "a\r\n[Evil]\r\nx=1"));
  EXPECT_EQ(plat::IniSections(file), (std::vector<std::string>{"S"}));
  EXPECT_EQ(plat::IniKeys(file, "S"), (std::vector<std::string>{"K"}));
}

TEST(ProfileFile, ReadsFileWithoutFinalLineBreakAndWithLf) {
  TestDir dir;
  const std::string file = dir / "x.ini";
  // LF line ends and a missing final line break must read like CRLF input.
  ASSERT_TRUE(WriteText(file, "[A]\nk=1\n[B]\nk=2"));
  EXPECT_EQ(plat::IniReadString(file, "B", "k"), "2");
  // Adding to B, the last section, must first end the unterminated k=2 line so that its value
  // stays "2".
  ASSERT_TRUE(plat::IniWriteString(file, "B", "j", "3"));
  ASSERT_TRUE(plat::IniWriteString(file, "A", "j", "4"));
  EXPECT_EQ(plat::IniReadString(file, "B", "k"), "2");
  EXPECT_EQ(plat::IniReadString(file, "B", "j"), "3");
  EXPECT_EQ(plat::IniReadString(file, "A", "j"), "4");
  EXPECT_EQ(plat::IniKeys(file, "A"), (std::vector<std::string>{"k", "j"}));
}
