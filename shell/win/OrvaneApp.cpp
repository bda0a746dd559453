#include "shell/win/OrvaneApp.h"

#include <string>
#include <vector>

#include "common/LogError.h"
#include "shell/PluginManager.h"
#include "shell/win/OrvaneExtension.h"

namespace {

// Installed while the library loads, which only records the class: the instance is made
// on first use, outside the loader lock, and freed with the library.
const bool kInstalled = [] {
  TNameSpaceApp::Install([]() -> std::unique_ptr<TNameSpaceApp> { return std::make_unique<TOrvaneApp>(); });
  return true;
}();

}  // namespace

TOrvaneApp::TOrvaneApp() { AddFormat(kOrvaneItemsFormat); }

// Every folder object reports the extension of the last listed type (only its being
// non-empty matters at run time: the top level then shows the archive's path).
void TOrvaneApp::OnFirstClassObject() {
  try {
    const std::vector<std::string> extensions = GetPluginExtensions();
    if (!extensions.empty()) TOrvaneExtension::SetCurrentExtension(extensions.back());
  } catch (const std::exception& e) {
    plat::LogErrorLine(std::string("TOrvaneNamespaceExtensionFactory : ") + e.what());
  }
}
