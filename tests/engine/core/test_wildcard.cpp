/*
 * Table tests for the mask matcher MatchesMask and for two selection rules built on it:
 * FileSpecSelects for archive members and ExcludedWhenCompressing for files on disk.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/core/vroSelect.h"
#include "engine/core/vroWildcard.h"

using namespace vro;

// Matching ignores case, "*." matches names with no or an empty extension, "*" crosses
// backslashes, and "?" needs exactly one character.
TEST(Wildcard, MaskTable) {
  struct Case {
    const char* mask;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"*.", "README", true},        {"*.", "README.TXT", false},
      {"*.", "README.", true},       {"*.*", "a.b", true},
      {"*", "", true},               {"*", "anything.at\\all", true},
      {"a*?b", "ab", true},          {"a*?b", "axb", true},
      {"a*?b", "a", false},          {"a?b", "ab", false},
      {"a?b", "axb", true},          {"?", "", false},
      {"*.TXT", "notes.txt", true},  {"*.txt", "NOTES.TXT", true},
      {"*.txt", "notes.txt.bak", false}, {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "abcb", false},      {"*ab", "aab", true},
      {"*a*a*a*b", "aaaaaaaaaaaa", false},
      {"docs\\*.txt", "docs\\old\\b.txt", true},
      {"\xC3\x84*", "\xC3\xA4pfel", true},  // Ä* matches äpfel
      {"?pfel", "\xC3\xA4pfel", true},      // "?" is one character, not one byte
      {"", "", true},                {"", "x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mask) + " ~ " + c.name);
    EXPECT_EQ(MatchesMask(c.mask, c.name), c.match);
  }
}

// 200 pairs of "*a" then "*b" against 20000 'a's: the match must fail without a final b and
// succeed once one is appended.
TEST(Wildcard, PathologicalMaskStaysFast) {
  // Exponential backtracking would not finish; the last-"*" rule takes n x m steps.
  const std::string name(20000, 'a');
  std::string mask;
  for (int i = 0; i < 200; ++i) mask += "*a";
  mask += "*b";
  EXPECT_FALSE(MatchesMask(mask, name));
  EXPECT_TRUE(MatchesMask(mask, name + "b"));
}

// Without recursion a mask with a folder matches only directly in that folder and a bare mask only
// at top level; with it both match deeper too. Case and forward slashes do not matter, "*.*" also
// takes names with no dot, and an empty entry selects nothing.
TEST(Selection, FileSpecRules) {
  struct Case {
    const char* entry;
    bool recurse;
    const char* member;
    bool selected;
  };
  const Case cases[] = {
      {"docs\\*.txt", false, "docs\\a.txt", true},
      {"docs\\*.txt", false, "docs\\old\\b.txt", false},
      {"docs\\*.txt", false, "a.txt", false},
      {"docs\\*.txt", true, "docs\\a.txt", true},
      {"docs\\*.txt", true, "docs\\old\\b.txt", true},
      {"docs\\*.txt", true, "a.txt", false},
      {"*.txt", true, "deep\\er\\a.txt", true},
      {"*.txt", false, "deep\\a.txt", false},
      {"*.txt", false, "a.TXT", true},
      {"*.*", true, "README", true},
      {"*.*", false, "README", true},
      {"*.*", true, "docs\\README", true},
      {"*.", true, "README", true},
      {"*.", true, "README.md", false},
      {"Docs\\Readme.md", false, "docs\\README.MD", true},
      {"docs/*.txt", false, "docs\\a.txt", true},
      {"", true, "a.txt", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + (c.recurse ? " (recurse) " : " ") + c.member);
    EXPECT_EQ(FileSpecSelects({c.entry}, c.member, c.recurse), c.selected);
  }
  // Entries are tried in order; any one selects.
  EXPECT_TRUE(FileSpecSelects({"", "x.doc", "*.txt"}, "a.txt", false));
}

// A folder part must match whole folder names, so obj does not match objx; an entry ending in a
// separator excludes only the folder itself, a drive must match, and surrounding spaces are
// trimmed.
TEST(Selection, ExclusionWhenCompressing) {
  struct Case {
    const char* entry;
    const char* path;
    bool isFolder;
    bool excluded;
  };
  const Case cases[] = {
      {"*.tmp", "C:\\w\\a.tmp", false, true},
      {"*.tmp", "C:\\w\\a.txt", false, false},
      {"*.tmp", "/home/u/sub/x.TMP", false, true},
      {"obj\\*.o", "C:\\src\\obj\\m.o", false, true},
      {"obj\\*.o", "C:\\src\\objx\\m.o", false, false},
      {"obj\\*.o", "C:\\src\\obj\\m.c", false, false},
      {"OBJ\\*", "/src/obj/m.c", false, true},
      {"obj\\", "C:\\src\\obj", true, true},
      {"obj\\", "C:\\src\\obj\\m.c", false, false},
      {"C:\\src\\*.c", "C:\\src\\m.c", false, true},
      {"C:\\src\\*.c", "D:\\src\\m.c", false, false},
      {"  *.bak ", "C:\\a.bak", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + " / " + c.path);
    EXPECT_EQ(ExcludedWhenCompressing({c.entry}, c.path, c.isFolder), c.excluded);
  }
}
