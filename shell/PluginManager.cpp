/*
 * Keeps two process-wide settings, the object creator and the list-file override, behind one
 * mutex, and turns the list file into plug-ins on every call. CreatePlugin reads a section's GUID,
 * creates the object with the current creator and asks it for IBasePlugin. AskList fetches one of
 * its extension lists, which SplitExtensionList breaks into lines. The three exported functions
 * walk the sections in file order. GetPluginExtensions drops a failing section, while the other
 * two let EPluginError end the call.
 */
#include "shell/PluginManager.h"

#include <algorithm>
#include <mutex>

#include "common/Profile.h"
#include "common/Utils.h"
#include "shell/OrvaneTree.h"

namespace orv {
namespace {

// Function-local statics are built on first use. The one mutex guards both the creator and the
// override.
std::mutex& SettingsLock() {
  static std::mutex m;
  return m;
}
TCreateObject& Creator() {
  static TCreateObject c = DefaultObjectCreator();
  return c;
}
std::string& IniOverride() {
  static std::string p;
  return p;
}

}  // namespace

void SetObjectCreator(TCreateObject create) {
  std::lock_guard<std::mutex> lock(SettingsLock());
  Creator() = std::move(create);
}

void SetPluginsIniPath(const std::string& path) {
  std::lock_guard<std::mutex> lock(SettingsLock());
  IniOverride() = path;
}

std::string PluginsIniPath() {
  {
    std::lock_guard<std::mutex> lock(SettingsLock());
    if (!IniOverride().empty()) return IniOverride();
  }
  const std::string module = plat::ModuleFileName();
  const size_t cut = module.find_last_of("\\/");
  // cut + 1 keeps the separator. A module name without one gives the bare "plugins.ini".
  const std::string folder = cut == std::string::npos ? std::string() : module.substr(0, cut + 1);
  return folder + "plugins.ini";
}

std::string FileExtension(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  const size_t dot = path.find_last_of('.');
  // A dot before the last separator belongs to a folder: "a.d\file" gives "". "file." gives ".".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot);
}

std::vector<std::string> SplitExtensionList(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    // A trailing terminator adds no empty last line, but a blank line in between does:
    // ".gz\r\n\r\n.tar\r\n" gives ".gz", "", ".tar". One CR and one LF are skipped, so "\r\n"
    // counts as a single break.
    at = end;
    if (at < text.size() && text[at] == '\r') ++at;
    if (at < text.size() && text[at] == '\n') ++at;
  }
  return lines;
}

namespace {

// The plug-in of one section: "GUID" turned into a class, the object created and asked for
// IBasePlugin (empty when it has none).
plat::ComRef<IBasePlugin> CreatePlugin(const std::string& ini, const std::string& section) {
  const std::string text = plat::IniReadString(ini, section, "GUID");
  CLSID clsid{};
  if (!plat::GuidFromString(text, clsid))
    throw EPluginError("Invalid class identifier \"" + text + "\" in section [" + section + "]",
                       E_INVALIDARG);
  TCreateObject create;
  {
    std::lock_guard<std::mutex> lock(SettingsLock());
    // The creator is copied out under the lock and called unlocked. A creator that calls
    // SetObjectCreator therefore cannot deadlock, and a concurrent replacement does not affect
    // this call.
    create = Creator();
  }
  plat::ComRef<IUnknown> unknown;
  const HRESULT hr = create ? create(clsid, unknown.Put()) : REGDB_E_CLASSNOTREG;
  // A success code with a null object is still reported, as E_FAIL.
  if (FAILED(hr) || !unknown)
    throw EPluginError("Cannot create the plug-in " + text + " of section [" + section + "]",
                       FAILED(hr) ? hr : E_FAIL);
  return unknown.As<IBasePlugin>();
}

enum class TList { Supported, Editable };

std::string AskList(IBasePlugin& plugin, TList which) {
  plat::BStr text;
  if (which == TList::Supported)
    plugin.GetSupportedExtensions(text.out());
  else
    plugin.GetEditableExtensions(text.out());
  return text.str();
}

void AppendWithoutDots(const std::string& text, std::vector<std::string>& out) {
  // Drops the first character of each non-empty line: ".tar.gz" becomes "tar.gz". Empty lines stay
  // empty.
  for (std::string& line : SplitExtensionList(text)) out.push_back(line.empty() ? line : line.substr(1));
}

}  // namespace
}  // namespace orv

std::vector<std::string> GetPluginExtensions() {
  std::vector<std::string> result;
  const std::string ini = orv::PluginsIniPath();
  for (const std::string& section : plat::IniSections(ini)) {
    // catch (...) also drops exceptions other than EPluginError.
    try {  // a plug-in that fails is left out
      const plat::ComRef<IBasePlugin> plugin = orv::CreatePlugin(ini, section);
      if (plugin) orv::AppendWithoutDots(orv::AskList(*plugin.Get(), orv::TList::Supported), result);
    } catch (...) {
    }
  }
  return result;
}

std::vector<std::string> GetCreatableExtensions() {
  std::vector<std::string> result;
  const std::string ini = orv::PluginsIniPath();
  for (const std::string& section : plat::IniSections(ini)) {
    // There is no try here, so one failing section discards everything collected so far.
    const plat::ComRef<IBasePlugin> plugin = orv::CreatePlugin(ini, section);
    if (plugin) orv::AppendWithoutDots(orv::AskList(*plugin.Get(), orv::TList::Editable), result);
  }
  return result;
}

plat::ComRef<IBasePlugin> GetPluginForFile(const std::string& fileName) {
  // FileExtension keeps only the last dot, so "x.tar.gz" gives ".GZ" and can never match a list
  // line ".tar.gz".
  const std::string ext = UpperAscii(orv::FileExtension(fileName));
  if (ext.empty()) return {};
  const std::string ini = orv::PluginsIniPath();
  for (const std::string& section : plat::IniSections(ini)) {
    // A plug-in that does not match is released when `plugin` leaves scope at the end of each
    // pass.
    plat::ComRef<IBasePlugin> plugin = orv::CreatePlugin(ini, section);
    if (!plugin) continue;
    for (const std::string& line : orv::SplitExtensionList(orv::AskList(*plugin.Get(), orv::TList::Supported)))
      if (UpperAscii(line) == ext) return plugin;
  }
  return {};
}
