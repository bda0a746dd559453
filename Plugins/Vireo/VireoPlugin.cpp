#include "Plugins/Vireo/VireoPlugin.h"

#include "Plugins/Vireo/VireoCompressedFile.h"

namespace {
void SetList(BSTR* out, const char* list) {
  if (!out) return;
  SysFreeString(*out);
  *out = plat::ToBSTR(list);
}
}  // namespace

void TVireoPlugin::GetSupportedExtensions(BSTR* Extensions) { SetList(Extensions, plat::kSupportedExtensions); }
void TVireoPlugin::GetEditableExtensions(BSTR* Extensions) { SetList(Extensions, plat::kEditableExtensions); }
void TVireoPlugin::GetViewableExtensions(BSTR* Extensions) { SetList(Extensions, plat::kViewableExtensions); }

// The object is made here directly: inside the library this is what COM would hand back
// from the class factory, and the tool has no COM to ask.
int32_t TVireoPlugin::CreateCompressedFile(BSTR, IBaseCompressedFile** CompressedFile) {
  if (!CompressedFile) return 1;
  *CompressedFile = nullptr;
  plat::CreateComObject<TVireoCompressedFile>(IID_IBaseCompressedFile,
                                              reinterpret_cast<void**>(CompressedFile));
  return 1;
}
