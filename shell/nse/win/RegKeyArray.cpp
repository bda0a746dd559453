/*
 * Keeps a list of registry root and sub-key pairs with no repeats, adds the standard keys that an
 * item's attributes call for, and opens the whole list at once into a holder that closes every
 * handle it holds when destroyed.
 */
#include "shell/nse/win/RegKeyArray.h"

#include <shlobj.h>

TRegKeyArray::Handles::~Handles() {
  for (HKEY k : keys_) RegCloseKey(k);
}

void TRegKeyArray::AddKey(HKEY root, const std::wstring& subKey) {
  for (const auto& e : entries_)
    if (e.root == root && e.subKey == subKey) return;
  entries_.push_back({root, subKey});
}

void TRegKeyArray::AddStandardKeys(uint32_t attributes) {
  const wchar_t* files = L"*";
  if (attributes & SFGAO_FOLDER) {
    AddKey(HKEY_CLASSES_ROOT, L"Folder");
    // A folder that is also a file-system item gets "Directory" in place of "*".
    files = L"Directory";
  }
  if (attributes & SFGAO_FILESYSTEM) AddKey(HKEY_CLASSES_ROOT, files);
}

TRegKeyArray::Handles TRegKeyArray::OpenKeys() const {
  Handles h;
  for (const auto& e : entries_) {
    HKEY k = nullptr;
    // A key that fails to open is skipped, so the holder can hold fewer handles than there are
    // entries.
    if (RegOpenKeyExW(e.root, e.subKey.c_str(), 0, MAXIMUM_ALLOWED, &k) == ERROR_SUCCESS) h.keys_.push_back(k);
  }
  return h;
}
