#include "common/Library.h"

#include <mutex>
#include <set>

namespace plat {
namespace {

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

struct Tables {
  std::mutex lock;
  std::set<std::string> missing;
  std::map<std::string, std::map<std::string, void*>> builtin;
};

Tables& Registry() {
  static Tables* t = new Tables;  // lives as long as any library object may
  return *t;
}

}  // namespace

void SetLibraryMissing(const std::string& name, bool missing) {
  Tables& t = Registry();
  std::lock_guard<std::mutex> g(t.lock);
  if (missing) t.missing.insert(Lower(name));
  else t.missing.erase(Lower(name));
}

bool IsLibraryMissing(const std::string& name) {
  Tables& t = Registry();
  std::lock_guard<std::mutex> g(t.lock);
  return t.missing.count(Lower(name)) != 0;
}

void RegisterBuiltinLibrary(const std::string& name, std::map<std::string, void*> symbols) {
  Tables& t = Registry();
  std::lock_guard<std::mutex> g(t.lock);
  t.builtin[Lower(name)] = std::move(symbols);
}

// Used by the POSIX loader: copies the stand-in's entry points; false when none is registered.
bool FindBuiltinLibrary(const std::string& name, std::map<std::string, void*>& symbols) {
  Tables& t = Registry();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.builtin.find(Lower(name));
  if (it == t.builtin.end()) return false;
  symbols = it->second;
  return true;
}

}  // namespace plat
