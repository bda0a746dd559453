// The few file-system questions the frame asks, in one place.
// NOTE: forwards to std::filesystem until common/FileSystem (plat::) is implemented on main;
// then these become thin calls into plat:: (link detection must also see junctions there).
#pragma once
#include <string>

namespace vro {

bool FileExists(const std::string& path);        // a regular file
bool DirectoryExists(const std::string& path);
bool CreateDirectories(const std::string& path);  // true when the folder exists afterwards
// True when `path` itself is a symbolic link (or junction); a final link is not followed.
bool IsLink(const std::string& path);
bool PathExists(const std::string& path);         // anything, links not followed
std::string SystemTempFolder();                    // with a trailing separator
std::string CurrentFolder();                       // with a trailing separator
std::string PlatformSeparator();                   // "/" or "\"
bool IsSeparator(char c);                          // "/" or "\" in member names and specs

}  // namespace vro
