// INI (profile) files read and written like GetPrivateProfileString and
// WritePrivateProfileString: section and key names compare without regard to case, values
// are trimmed and lose one pair of enclosing quotes, the first of duplicate sections or
// keys wins, lines starting with ";" are comments. Writing creates the file and the
// section when missing and keeps every other line as it was.
// Windows calls the real profile API, so pass full paths there: a bare file name would
// mean a file in the Windows folder.
#pragma once
#include <string>
#include <vector>

namespace plat {

// The value of a key, or `defaultValue` (with trailing blanks removed) when the file,
// section or key is missing or the key has no "=".
std::string IniReadString(const std::string& file, const std::string& section, const std::string& key,
                          const std::string& defaultValue = "");
// Section names in file order; empty when the file is missing.
std::vector<std::string> IniSections(const std::string& file);
// Key names of a section in file order (comments left out).
std::vector<std::string> IniKeys(const std::string& file, const std::string& section);
// Sets a key; line breaks in the value become blanks so that a value cannot start a
// section of its own. False when the file cannot be written.
bool IniWriteString(const std::string& file, const std::string& section, const std::string& key,
                    const std::string& value);
// Removes a key (WritePrivateProfileString with a null value) or a whole section (null key).
bool IniDeleteKey(const std::string& file, const std::string& section, const std::string& key);
bool IniDeleteSection(const std::string& file, const std::string& section);

}  // namespace plat
