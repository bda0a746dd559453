// INI files without the Windows profile API: the file is parsed on every call (no cache,
// so other writers are always seen) and rewritten line by line on every change.
#include <optional>

#include "common/FileSystem.h"
#include "common/Profile.h"

namespace plat {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Removes only spaces and tabs from both ends; other characters such as CR stay.
std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

// Case-insensitive for ASCII letters only; every other byte, including UTF-8 sequences, must match
// exactly.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// One physical line of the file, kept verbatim in text and eol so that saving writes untouched
// lines back byte for byte. kind, name and value are its parse.
struct Line {
  std::string text;  // without its line break
  std::string eol;   // "\r\n", "\n", "\r" or "" (last line)
  enum Kind { kOther, kSection, kKey } kind = kOther;
  std::string name;                  // section or key name, trimmed
  std::optional<std::string> value;  // trimmed; absent without "="
};

// Decides a line's kind from its first non-blank character. An empty line or ";" is kOther, "[" is
// a section header, and anything else is a key, even without "=".
Line Classify(std::string text, std::string eol) {
  Line l;
  l.text = std::move(text);
  l.eol = std::move(eol);
  std::string_view t = l.text;
  size_t b = 0;
  while (b < t.size() && IsBlank(t[b])) ++b;
  t.remove_prefix(b);
  if (t.empty() || t[0] == ';') return l;
  if (t[0] == '[') {
    const size_t close = t.find(']');
    l.kind = Line::kSection;
    // A header without "]" takes the rest of the line as its name. "[ Main ] x" gives the name
    // "Main".
    l.name = Trim(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    return l;
  }
  l.kind = Line::kKey;
  const size_t eq = t.find('=');
  // A key line without "=" keeps its whole text as the name and has no value, which readers treat
  // as missing. "a = b = c" gives the name "a" and the value "b = c".
  l.name = Trim(t.substr(0, eq));
  if (eq != std::string_view::npos) l.value = Trim(t.substr(eq + 1));
  return l;
}

struct Ini {
  std::vector<Line> lines;
  // Returns false only when the file cannot be read. Lines are appended to any already held.
  bool Load(const std::string& file) {
    std::string bytes;
    if (!LoadFileBytes(file, bytes)) return false;
    // A UTF-8 byte order mark is dropped here and is not written back by Save.
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
    size_t start = 0;
    while (start < bytes.size()) {
      size_t end = bytes.find_first_of("\r\n", start);
      if (end == std::string::npos) {
        lines.push_back(Classify(bytes.substr(start), ""));
        break;
      }
      // CR LF counts as one break, while a lone CR or LF is a break of its own. "a", CR, CR, LF,
      // "b" splits into "a" (eol CR), an empty line (eol CR LF) and "b" with no eol.
      const size_t eolLen = (bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n') ? 2 : 1;
      lines.push_back(Classify(bytes.substr(start, end - start), bytes.substr(end, eolLen)));
      start = end + eolLen;
    }
    return true;
  }
  bool Save(const std::string& file) const {
    std::string bytes;
    for (const Line& l : lines) bytes += l.text + l.eol;
    return SaveBytesToFile(file, bytes);
  }
  // Index of the first section header with this name, or npos.
  size_t FindSection(const std::string& section) const {
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].kind == Line::kSection && SameName(lines[i].name, section)) return i;
    return std::string::npos;
  }
  // End (exclusive) of the section whose header is at `header`.
  size_t SectionEnd(size_t header) const {
    // Everything up to the next header belongs to the section, including comments and blank lines.
    // FindSection only returns headers, so lines before the first header belong to no section.
    size_t i = header + 1;
    while (i < lines.size() && lines[i].kind != Line::kSection) ++i;
    return i;
  }
  // Searches inside one section only. Because FindSection returns the first header, keys of a
  // later section with the same name are never found.
  size_t FindKey(size_t header, const std::string& key) const {
    for (size_t i = header + 1, end = SectionEnd(header); i < end; ++i)
      if (lines[i].kind == Line::kKey && SameName(lines[i].name, key)) return i;
    return std::string::npos;
  }
  // Gives an unterminated last line a CR LF, so a line appended after it starts a line of its own.
  void EndLastLine() {
    if (!lines.empty() && lines.back().eol.empty()) lines.back().eol = "\r\n";
  }
};

std::string StripQuotes(const std::string& v) {
  // One pair of matching single or double quotes is removed, so two quotes alone give "". A value
  // like 'x" keeps both quotes because the ends differ.
  if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) return v.substr(1, v.size() - 2);
  return v;
}

std::string OneLine(std::string s) {
  for (char& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  return s;
}

}  // namespace

std::string IniReadString(const std::string& file, const std::string& section, const std::string& key,
                          const std::string& defaultValue) {
  // Only trailing spaces are stripped from the default, not tabs.
  std::string fallback = defaultValue;
  while (!fallback.empty() && fallback.back() == ' ') fallback.pop_back();
  Ini ini;
  if (!ini.Load(file)) return fallback;
  const size_t s = ini.FindSection(section);
  if (s == std::string::npos) return fallback;
  const size_t k = ini.FindKey(s, key);
  // A key line without "=" counts as missing and returns the default. An empty value after "="
  // returns "".
  if (k == std::string::npos || !ini.lines[k].value) return fallback;
  return StripQuotes(*ini.lines[k].value);
}

std::vector<std::string> IniSections(const std::string& file) {
  std::vector<std::string> out;
  Ini ini;
  if (!ini.Load(file)) return out;
  for (const Line& l : ini.lines)
    if (l.kind == Line::kSection && !l.name.empty()) out.push_back(l.name);
  return out;
}

std::vector<std::string> IniKeys(const std::string& file, const std::string& section) {
  std::vector<std::string> out;
  Ini ini;
  if (!ini.Load(file)) return out;
  const size_t s = ini.FindSection(section);
  if (s == std::string::npos) return out;
  // Lists every key line of the first section with that name, so a key repeated within it appears
  // twice.
  for (size_t i = s + 1, end = ini.SectionEnd(s); i < end; ++i)
    if (ini.lines[i].kind == Line::kKey && !ini.lines[i].name.empty()) out.push_back(ini.lines[i].name);
  return out;
}

bool IniWriteString(const std::string& file, const std::string& section, const std::string& key,
                    const std::string& value) {
  Ini ini;
  // The result of Load is ignored, so a file that cannot be read is treated as empty and written
  // anew by Save.
  ini.Load(file);  // a missing file starts empty
  // Key and value are joined without blanks around "="; reads trim anyway.
  const std::string text = OneLine(key) + "=" + OneLine(value);
  size_t s = ini.FindSection(section);
  if (s == std::string::npos) {
    ini.EndLastLine();
    // A missing section is appended at the end of the file, with the header and the key each
    // ending in CR LF.
    ini.lines.push_back(Classify("[" + OneLine(section) + "]", "\r\n"));
    ini.lines.push_back(Classify(text, "\r\n"));
    return ini.Save(file);
  }
  const size_t k = ini.FindKey(s, key);
  if (k != std::string::npos) {
    // The replaced line keeps its old break, or gets CR LF when it was the unterminated last line.
    ini.lines[k] = Classify(text, ini.lines[k].eol.empty() ? "\r\n" : ini.lines[k].eol);
    return ini.Save(file);
  }
  // A new key goes after the section's last non-blank line, before the blank lines
  // that separate it from the next section.
  size_t at = ini.SectionEnd(s);
  while (at > s + 1 && Trim(ini.lines[at - 1].text).empty()) --at;
  // Inserting at the end of the file first ends the old last line, so the new key does not join
  // it.
  if (at == ini.lines.size()) ini.EndLastLine();
  else if (at > 0 && ini.lines[at - 1].eol.empty()) ini.lines[at - 1].eol = "\r\n";
  // E.g. with "[a]", "x=1", "" and "[b]", the section ends at index 3, and the blank line moves
  // the insertion back to 2, so the new key follows "x=1".
  ini.lines.insert(ini.lines.begin() + std::ptrdiff_t(at), Classify(text, "\r\n"));
  return ini.Save(file);
}

bool IniDeleteKey(const std::string& file, const std::string& section, const std::string& key) {
  Ini ini;
  // An unreadable file, a missing section or a missing key report success without writing.
  // Otherwise only the first matching key line of the first matching section is removed.
  if (!ini.Load(file)) return true;  // nothing to delete
  const size_t s = ini.FindSection(section);
  if (s == std::string::npos) return true;
  const size_t k = ini.FindKey(s, key);
  if (k == std::string::npos) return true;
  ini.lines.erase(ini.lines.begin() + std::ptrdiff_t(k));
  return ini.Save(file);
}

bool IniDeleteSection(const std::string& file, const std::string& section) {
  Ini ini;
  if (!ini.Load(file)) return true;
  const size_t s = ini.FindSection(section);
  if (s == std::string::npos) return true;
  // Removes the header and every line up to the next header, including comments and blank lines
  // that stand before that header.
  ini.lines.erase(ini.lines.begin() + std::ptrdiff_t(s), ini.lines.begin() + std::ptrdiff_t(ini.SectionEnd(s)));
  return ini.Save(file);
}

}  // namespace plat
