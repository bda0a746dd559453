// TVireoPlugin: the plug-in object. It holds no state: it answers the fixed extension
// lists and makes compressed-file objects with no archive open.
#pragma once
#include "common/BasePlugin.h"
#include "common/ComObject.h"

class TVireoPlugin : public plat::ComObject<IBasePlugin> {
 public:
  void STDMETHODCALLTYPE GetSupportedExtensions(BSTR* Extensions) override;
  int32_t STDMETHODCALLTYPE CreateCompressedFile(BSTR FileName,
                                                 IBaseCompressedFile** CompressedFile) override;
  void STDMETHODCALLTYPE GetEditableExtensions(BSTR* Extensions) override;
  void STDMETHODCALLTYPE GetViewableExtensions(BSTR* Extensions) override;
};
