#include "shell/bCaching.h"

#include "common/FileSystem.h"
#include "shell/OrvaneTree.h"

namespace {

// Keys compare without regard to the case of a..z, as the folder listing does.
std::string Key(const std::string& s) { return UpperAscii(s); }

}  // namespace

TNBCache::Stamp TNBCache::StampOf(const std::string& archive) {
  plat::FileInfo info;
  if (!plat::GetFileInfo(archive, info)) return {};
  return {info.MTime, info.Size};
}

TNBCache::Archive* TNBCache::Current(const std::string& archive) {
  const Stamp now = StampOf(archive);
  const std::string key = Key(archive);
  if (now.MTime < 0) {
    archives_.erase(key);
    return nullptr;
  }
  Archive& a = archives_[key];
  if (!(a.Seen == now)) {
    a.Items.clear();
    a.Seen = now;
  }
  return &a;
}

bool TNBCache::Contains(const std::string& archive, const std::string& wholePath) {
  std::lock_guard<std::mutex> hold(lock_);
  Archive* a = Current(archive);
  return a && a->Items.count(Key(wholePath));
}

bool TNBCache::Load(const std::string& archive, const std::string& wholePath, TNBCachedItem& item) {
  std::lock_guard<std::mutex> hold(lock_);
  Archive* a = Current(archive);
  if (!a) return false;
  const auto it = a->Items.find(Key(wholePath));
  if (it == a->Items.end()) return false;
  item = it->second;
  return true;
}

void TNBCache::Store(const std::string& archive, const std::string& wholePath, const TNBCachedItem& item) {
  std::lock_guard<std::mutex> hold(lock_);
  if (Archive* a = Current(archive)) a->Items.insert_or_assign(Key(wholePath), item);
}

void TNBCache::UpdateComment(const std::string& archive, const std::string& wholePath,
                             const std::string& comment) {
  std::lock_guard<std::mutex> hold(lock_);
  // The edit itself changed the archive: its other entries no longer hold, and this one
  // gets the new comment only if it is still there after that check.
  Archive* a = Current(archive);
  if (!a) return;
  const auto it = a->Items.find(Key(wholePath));
  if (it != a->Items.end()) it->second.Comment = comment;
}

void TNBCache::Clear() {
  std::lock_guard<std::mutex> hold(lock_);
  archives_.clear();
}

size_t TNBCache::Count() {
  std::lock_guard<std::mutex> hold(lock_);
  size_t n = 0;
  for (const auto& [key, a] : archives_) n += a.Items.size();
  return n;
}

TNBCache& NBCache() {
  static TNBCache cache;
  return cache;
}
