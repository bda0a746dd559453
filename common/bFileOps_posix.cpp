#include <string>

namespace plat {

// Programs here carry no resource section: the built-in templates are the only resources.
bool FindModuleResource(const std::string&, std::string&) { return false; }

}  // namespace plat
