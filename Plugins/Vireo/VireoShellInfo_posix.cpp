// No shell here: the stock folder and document icons, and the extension's type text.
#include "Plugins/Vireo/VireoShellInfo.h"

int32_t MemberImageIndex(const std::string& memberName) {
  return !memberName.empty() && memberName.back() == '\\' ? 3 : 0;
}

std::string MemberFileType(const std::string& memberName) { return ExtensionFileType(memberName); }
