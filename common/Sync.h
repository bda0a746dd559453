// Locks of the portable core: a recursive in-process lock (the critical section) and
// named mutexes that other code, or another process on Windows, can test for.
#pragma once
#include <mutex>
#include <string>

namespace plat {

// Recursive like a Win32 critical section: the owning thread may enter again.
class CriticalSection {
 public:
  void Enter() { m_.lock(); }
  void Leave() { m_.unlock(); }
  void lock() { m_.lock(); }
  void unlock() { m_.unlock(); }
 private:
  std::recursive_mutex m_;
};

// Creates (or opens) a named mutex and keeps it in existence while this object lives.
// Windows: a kernel mutex in the session namespace, seen by every process.
// POSIX: a name in this process's registry (enough for switching tracing on in-process).
class NamedMutex {
 public:
  explicit NamedMutex(const std::string& name);
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;
  bool valid() const { return handle_ != nullptr; }
 private:
  std::string name_;
  void* handle_ = nullptr;
};

// True while some holder keeps a mutex of that name. Only tests: it never waits for,
// releases or closes anybody else's mutex.
bool NamedMutexExists(const std::string& name);

}  // namespace plat
