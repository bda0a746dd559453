// Without COM there is no registry of classes: a host installs the plug-ins it links in
// (orv::SetObjectCreator); until then every class is unregistered.
#include "shell/PluginManager.h"

orv::TCreateObject orv::DefaultObjectCreator() { return {}; }
