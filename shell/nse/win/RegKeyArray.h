// The registry keys whose verbs and property pages the system's default folder menu and
// property sheet show for a selection.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

class TRegKeyArray {
 public:
  struct TRegKeyEntry {
    HKEY root;
    std::wstring subKey;
  };
  // Open handles, closed when the holder goes.
  class Handles {
   public:
    Handles() = default;
    Handles(Handles&&) = default;
    Handles& operator=(Handles&&) = default;
    ~Handles();
    const HKEY* data() const { return keys_.data(); }
    UINT size() const { return static_cast<UINT>(keys_.size()); }
    std::vector<HKEY> keys_;
  };

  // Appends unless the same root and sub-key text are listed already.
  void AddKey(HKEY root, const std::wstring& subKey);
  // "Folder" and "Directory" for folders, "*" for other file-system items.
  void AddStandardKeys(uint32_t attributes);
  // Every key that opens (the others are left out).
  Handles OpenKeys() const;
  const std::vector<TRegKeyEntry>& Entries() const { return entries_; }

 private:
  std::vector<TRegKeyEntry> entries_;
};
