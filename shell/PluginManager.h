// Where plug-ins come from. "plugins.ini" beside the shell library lists them, one section
// each, by the class identifier under key "GUID". Nothing is kept between calls: every call
// reads the list again, creates the listed plug-ins in file order and releases every one it
// does not hand out.
#pragma once
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/BasePlugin.h"
#include "common/ComRef.h"

// A plug-in that cannot be named, created or asked (the text says which and why).
class EPluginError : public std::runtime_error {
 public:
  EPluginError(const std::string& what, HRESULT hr) : std::runtime_error(what), Result(hr) {}
  HRESULT Result;
};

namespace orv {

// Creates the object of a class and hands out its IUnknown (a new reference). The Windows
// build binds CoCreateInstance (in-process or local server); elsewhere a host installs the
// classes it links in. Without a creator every class is unregistered.
using TCreateObject = std::function<HRESULT(const CLSID& clsid, IUnknown** unknown)>;
void SetObjectCreator(TCreateObject create);
// The platform's own creator (PluginManager_win.cpp / PluginManager_posix.cpp).
TCreateObject DefaultObjectCreator();

// The list file: "plugins.ini" in the folder of this library's module file. A host may
// point elsewhere (an empty path restores the default).
std::string PluginsIniPath();
void SetPluginsIniPath(const std::string& path);

// The extension of a file name with its dot: from the last dot of its last component ("" when
// there is none; "backup.tar.gz" gives ".gz").
std::string FileExtension(const std::string& path);

// Lines of an extension list as a plug-in gives them ("CR LF" after each line).
std::vector<std::string> SplitExtensionList(const std::string& text);

}  // namespace orv

// Every extension (without its dot, "tar.gz") of every plug-in that can be created and
// asked, in plug-in order; plug-ins that fail are left out silently.
std::vector<std::string> GetPluginExtensions();
// Every extension (without its dot) the plug-ins can create or change. A plug-in that
// cannot be named, created or asked ends the call with EPluginError.
std::vector<std::string> GetCreatableExtensions();
// The first listed plug-in whose extensions hold the file's extension (from the last dot of
// its last component, letter case aside), or an empty reference. Failures as above.
plat::ComRef<IBasePlugin> GetPluginForFile(const std::string& fileName);
