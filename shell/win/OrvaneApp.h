// The shell library's application object: the framework's clipboard formats plus the
// archive items' own, and the extension set-up on the first class-object request.
#pragma once
#include "shell/nse/win/NamespaceApp.h"

inline constexpr const wchar_t* kOrvaneItemsFormat = L"ClipFormat_Orvane_ITEMS";

class TOrvaneApp final : public TNameSpaceApp {
 public:
  TOrvaneApp();
  // Reads the plug-ins' extension list once, outside the loader lock.
  void OnFirstClassObject() override;
};
