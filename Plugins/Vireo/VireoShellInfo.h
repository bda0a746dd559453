// What the shell says about a member's name alone (no file on disk): its icon in the system
// image list and its type name.
#pragma once
#include <cstdint>
#include <string>

// Index of the member's small icon, looked up by name and folder-or-file attributes.
int32_t MemberImageIndex(const std::string& memberName);
// The shell's type name, or the upper-case extension followed by " File" ("File" alone
// for a name without extension) when the shell has none.
std::string MemberFileType(const std::string& memberName);
// The fallback text of MemberFileType.
std::string ExtensionFileType(const std::string& memberName);
