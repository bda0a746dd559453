/*
 * Makes top-level archive folder objects for the UI object, under the archive folder's class ID.
 */
#include "shell/win/OrvaneUIObject.h"

#include "shell/win/OrvaneExtension.h"
#include "shell/win/OrvaneIds.h"

TNameSpaceExtension* TOrvaneUIObject::GetRootObject() {
  auto* folder = new TOrvaneExtension();
  folder->SetClassId(kOrvaneFolderClass);
  return folder;
}
