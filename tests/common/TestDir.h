// A fresh folder inside the temporary folder for one test, removed afterwards.
#pragma once
#include <atomic>
#include <filesystem>
#include <string>

#include "common/FileSystem.h"
#include "common/Platform.h"

class TestDir {
 public:
  TestDir() {
    static std::atomic<int> serial{0};
    path_ = plat::TempDirectory() + "orvtest-" + std::to_string(plat::CurrentProcessId()) + "-" +
            std::to_string(plat::TickCount64()) + "-" + std::to_string(++serial);
    plat::CreateDirectories(path_);
  }
  ~TestDir() { Remove(path_); }
  TestDir(const TestDir&) = delete;
  TestDir& operator=(const TestDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return plat::JoinPath(path_, name); }

  // remove_all of a tree that may hold read-only entries and links (not followed).
  static void Remove(const std::string& path) {
    std::error_code ec;
    namespace fs = std::filesystem;
    for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (!it->is_symlink(ec)) plat::ClearReadOnly(it->path().string());
    fs::remove_all(path, ec);
  }

 private:
  std::string path_;
};

// A symbolic link to a folder; false when the platform (or Wine) will not make one.
bool MakeDirLink(const std::string& target, const std::string& link);

inline bool WriteText(const std::string& path, const std::string& text) {
  return plat::SaveBytesToFile(path, text);
}

inline std::string ReadText(const std::string& path) {
  std::string s;
  plat::LoadFileBytes(path, s);
  return s;
}
