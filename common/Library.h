// Libraries loaded by name at run time (the outside decoders: cabinet.dll, unrar3.dll,
// unacev2.dll). Windows loads the real DLL. POSIX has no such DLLs: code that provides a
// stand-in registers it under the DLL's name with its entry points. On both, a test can
// declare a library missing to exercise the "library not found" paths.
#pragma once
#include <map>
#include <string>

namespace plat {

class Library {
 public:
  explicit Library(const std::string& name);
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  bool loaded() const { return loaded_; }
  // Address of an exported function; null when the library or the name is missing.
  void* Symbol(const std::string& name) const;
 private:
  void* handle_ = nullptr;
  bool loaded_ = false;
  std::map<std::string, void*> builtin_;  // POSIX: a copy of the stand-in's entry points
};

// POSIX stand-ins (names compare case-insensitively, as Windows does for DLLs).
// Registering again replaces the entry points. Has no effect on Windows loading.
void RegisterBuiltinLibrary(const std::string& name, std::map<std::string, void*> symbols);
// Test hook, both platforms: while set, loading `name` fails as if the file were absent.
void SetLibraryMissing(const std::string& name, bool missing);
bool IsLibraryMissing(const std::string& name);

}  // namespace plat
