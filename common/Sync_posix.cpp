/*
 * Simulates named mutexes on POSIX with a process-wide count per name. Each live NamedMutex of
 * that name adds one, and the name exists while its count is above zero.
 */
#include "common/Sync.h"

#include <map>

namespace plat {
namespace {

struct Registry {
  std::mutex lock;
  std::map<std::string, int> holders;  // name -> number of live NamedMutex objects
};

Registry& Names() {
  static Registry* r = new Registry;  // never destroyed: mutexes may outlive static objects
  return *r;
}

}  // namespace

NamedMutex::NamedMutex(const std::string& name) : name_(name) {
  if (name.empty()) return;
  Registry& r = Names();
  std::lock_guard<std::mutex> g(r.lock);
  ++r.holders[name];
  // handle_ only marks that the name was counted. An empty name is never counted, so its
  // destructor does nothing and valid() is false.
  handle_ = this;
}

NamedMutex::~NamedMutex() {
  if (!handle_) return;
  Registry& r = Names();
  std::lock_guard<std::mutex> g(r.lock);
  auto it = r.holders.find(name_);
  if (it != r.holders.end() && --it->second == 0) r.holders.erase(it);
}

bool NamedMutexExists(const std::string& name) {
  Registry& r = Names();
  std::lock_guard<std::mutex> g(r.lock);
  return r.holders.count(name) != 0;
}

}  // namespace plat
