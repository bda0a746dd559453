/*
 * Text helpers shared by the plug-in's operations: splitting CR LF and semicolon lists, wording
 * the overwrite question and its dates, ending lines, decoding comments, and caseless comparison.
 * All of them work on byte strings, and case folding is done per byte with std::tolower.
 */
#include "Plugins/Vireo/VireoText.h"

#include <cctype>
#include <cstdio>

#include "Plugins/Vireo/VireoWindows.h"
#include "common/CodePage.h"
#include "common/Utf.h"
#include "common/bFileOps.h"
#include "engine/core/vroDates.h"

namespace {

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

std::string LowerText(std::string s) {
  for (char& c : s) c = Lower(c);
  return s;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

std::vector<std::string> SplitLines(const std::string& list) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : list) {
    if (c == '\r' || c == '\n') {
      // Back-to-back breaks, as in CR LF or a blank line, leave cur empty and add nothing, so
      // "a\r\n\r\nb" gives two entries.
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

std::vector<std::string> ExpandFileSpec(const std::string& list) {
  std::vector<std::string> out;
  for (const std::string& e : SplitLines(list)) {
    out.push_back(e);
    // e is never empty here because SplitLines drops empty lines; "docs\" also adds "docs\*".
    if (e.back() == '\\') out.push_back(e + "*");
  }
  return out;
}

std::vector<std::string> SplitPaths(const std::string& list) {
  std::vector<std::string> out;
  size_t start = 0;
  // With <= the loop also looks at a final empty piece. Empty pieces are skipped, so "a;;b;" gives
  // "a" and "b".
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) out.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string BlankArchive(const std::string& name) {
  // Lower-cased so that "X.ZIP" matches; any other extension leaves bytes empty.
  const std::string n = LowerText(name);
  const char* resource = EndsWith(n, ".zip")   ? "BLANK_ZIP"
                         : EndsWith(n, ".jar") ? "BLANK_JAR"
                         : EndsWith(n, ".cab") ? "BLANK_CAB"
                                               : nullptr;
  std::string bytes;
  if (resource) plat::FindDataResource(resource, bytes);
  return bytes;
}

std::string DateTimeText(double dt) {
  const vro::DateParts p = vro::DecodeDateTime(dt);
  char b[48];
  // Day first, each field zero-padded, with a four-digit year.
  std::snprintf(b, sizeof b, "%02d/%02d/%04d %02d:%02d:%02d", p.Day, p.Month, p.Year, p.Hour,
                p.Minute, p.Second);
  return b;
}

std::string OverwriteQuestionText(const TOverwriteQuestion& q) {
  return "Replace " + q.Target + "\r  " + std::to_string(q.ExistingSize) + " bytes, " +
         DateTimeText(q.ExistingDate) + "\r\r With " + q.Target + "\r  " +
         std::to_string(q.MemberSize) + " bytes, " + DateTimeText(q.MemberDate) + " ?";
}

std::string MultiLineText(const std::string& text) {
  std::string out;
  std::string line;
  bool any = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      out += line + "\r\n";
      line.clear();
      // A CR directly followed by LF ends a single line. Any other break ends its own line, so
      // blank lines survive as a bare CR LF.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      any = false;
      continue;
    }
    line += c;
    any = true;
  }
  // Only a non-empty tail without a break gets a closing CR LF; text that ends in a break adds
  // nothing more.
  if (any) out += line + "\r\n";
  return out;
}

std::string DecodeCommentText(const std::string& bytes) {
  // Valid UTF-8, plain ASCII included, is kept as it is; anything else goes through the OEM
  // conversion.
  if (plat::IsValidUtf8(bytes)) return bytes;
  return plat::OemToUtf8(bytes);
}

std::string TrimText(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && static_cast<unsigned char>(s[a]) <= ' ') ++a;
  while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ') --b;
  return s.substr(a, b - a);
}

bool SameTextCaseless(const std::string& a, const std::string& b) {
  return a.size() == b.size() && LowerText(a) == LowerText(b);
}

bool StartsCaseless(const std::string& text, const std::string& prefix) {
  // Only the first prefix.size() bytes are compared, so an empty prefix always matches.
  return text.size() >= prefix.size() && SameTextCaseless(text.substr(0, prefix.size()), prefix);
}

std::string FileNamePart(const std::string& path) {
  const size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}
