// POSIX file system. DOS attributes come from the mode of the entry itself (lstat):
//   read-only   the owner may not write it
//   hidden      the name starts with "." (never "." or "..")
//   directory   a folder
//   reparse     a symbolic link; it is never followed, so a link is never also a directory
// Other bits (system, archive, volume) do not occur.
#include "common/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <filesystem>

namespace plat {
namespace {

// A link gets only the reparse bit, whatever its target is, because lstat describes the link
// itself; read-only is judged by the owner's write bit alone.
uint32_t AttributesOf(const struct stat& st, const std::string& name) {
  uint32_t a = 0;
  if (S_ISLNK(st.st_mode)) {
    a |= faReparsePoint;
  } else {
    if (S_ISDIR(st.st_mode)) a |= faDirectory;
    if (!(st.st_mode & S_IWUSR)) a |= faReadOnly;
  }
  // The size test leaves "." unmarked and the name test leaves ".." unmarked; ".profile" is
  // hidden.
  if (name.size() > 1 && name[0] == '.' && name != "..") a |= faHidden;
  return a;
}

void Fill(FileInfo& info, const struct stat& st, const std::string& name) {
  info.Name = name;
  info.Attributes = AttributesOf(st, name);
  info.Size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
  info.MTime = st.st_mtime;
  // Set-id and sticky bits are kept here; ModeForAttributes drops them when a mode is applied
  // again.
  info.UnixMode = static_cast<uint32_t>(st.st_mode & 07777);
  info.HasOwner = true;
  info.Uid = st.st_uid;
  info.Gid = st.st_gid;
}

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { if (fd_ >= 0) close(fd_); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // The descriptor is cleared before closing, so the destructor never closes it a second time; an
  // already closed Fd reports success.
  bool Close() { const int fd = fd_; fd_ = -1; return fd < 0 || close(fd) == 0; }
 private:
  int fd_;
};

// Writes until every byte is out, since write may take fewer bytes than asked; an interruption by
// a signal is retried, and any other error ends with false.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

std::string PathSeparator() { return "/"; }
bool IsPathSeparator(char c) { return c == '/'; }
bool PathNamesEqual(std::string_view a, std::string_view b) { return a == b; }

bool ListFolder(const std::string& folder, std::vector<FileInfo>& out) {
  out.clear();
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.empty() ? "." : folder.c_str()));
  if (!dir) return false;
  // Entries are examined relative to the open folder's descriptor, so no lookup has to rebuild the
  // full path.
  const int dfd = dirfd(dir.get());
  while (dirent* e = readdir(dir.get())) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    if (fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // vanished meanwhile
    FileInfo info;
    Fill(info, st, name);
    out.push_back(std::move(info));
  }
  return true;
}

bool GetFileInfo(const std::string& path, FileInfo& out) {
  struct stat st;
  if (path.empty() || lstat(path.c_str(), &st) != 0) return false;
  Fill(out, st, BaseName(path));
  return true;
}

std::string UserName(uint32_t uid) {
  std::vector<char> buf(16384);
  struct passwd pw;
  struct passwd* found = nullptr;
  // Any lookup error, including a buffer too small for the entry, and an id without an entry both
  // give an empty name.
  if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) != 0 || !found) return {};
  return found->pw_name;
}

std::string GroupName(uint32_t gid) {
  std::vector<char> buf(16384);
  struct group gr;
  struct group* found = nullptr;
  if (getgrgid_r(gid, &gr, buf.data(), buf.size(), &found) != 0 || !found) return {};
  return found->gr_name;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {
// The process's file-creation mask, read once (reading it means setting it).
mode_t Umask() {
  // The mask is cached for the life of the process, so later umask changes are not seen here.
  static const mode_t mask = [] {
    const mode_t m = umask(022);
    umask(m);
    return m;
  }();
  return mask;
}

// A stored Unix mode is applied as far as the file-creation mask allows and never with
// set-id or sticky bits; without one the file keeps its mode. Read-only clears every write
// bit; writable (without a stored mode) gives the owner the right to write.
mode_t ModeForAttributes(mode_t mode, uint32_t attributes, uint32_t unixMode) {
  // Example with umask 022: a stored 04775 becomes 0755, and read-only then gives 0555; without a
  // stored mode, a current 0444 kept writable becomes 0644.
  mode = unixMode ? (static_cast<mode_t>(unixMode) & 0777 & ~Umask()) : (mode & 07777);
  if (attributes & faReadOnly) return mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH);
  return unixMode ? mode : mode | S_IWUSR;
}
}  // namespace

bool ReadLinkTarget(const std::string& path, std::string& target) {
  std::vector<char> buf(256);
  for (;;) {
    // readlink neither terminates the text nor reports truncation, so a result that fills the
    // buffer is treated as possibly cut and retried in a doubled buffer.
    const ssize_t n = readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return false;
    if (static_cast<size_t>(n) < buf.size()) {
      target.assign(buf.data(), static_cast<size_t>(n));
      return !target.empty();
    }
    // Sizes run 256, 512 and on up to 65536; a target that still fills that buffer gives false, as
    // does an empty target.
    if (buf.size() >= (1u << 16)) return false;
    buf.resize(buf.size() * 2);
  }
}

bool SetFileTimeAndAttributes(const std::string& path, int64_t mtime, uint32_t attributes,
                              uint32_t unixMode) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  // UTIME_OMIT leaves the access time as it is; the write time is set in whole seconds.
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(mtime), 0}};
  if (utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (S_ISLNK(st.st_mode)) return true;  // a link has no mode of its own to set
  // Only a regular file takes the stored Unix mode; a folder keeps its current mode, adjusted only
  // by the read-only bit.
  const mode_t mode = ModeForAttributes(st.st_mode, attributes, S_ISREG(st.st_mode) ? unixMode : 0);
  // chmod is skipped when the mode would not change.
  return mode == (st.st_mode & 07777) || chmod(path.c_str(), mode) == 0;
}

bool SetOpenFileTimeAndAttributes(std::FILE* file, int64_t mtime, uint32_t attributes,
                                  uint32_t unixMode) {
  const int fd = fileno(file);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return false;
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(mtime), 0}};
  if (futimens(fd, times) != 0) return false;
  // The same mode rule as the by-name variant; no link check is needed because the descriptor
  // belongs to an open file.
  const mode_t mode = ModeForAttributes(st.st_mode, attributes, S_ISREG(st.st_mode) ? unixMode : 0);
  return mode == (st.st_mode & 07777) || fchmod(fd, mode) == 0;
}

bool CreateDirectories(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  // The error code is ignored and the result read back from the disk, so a folder that already
  // exists, or that another process made meanwhile, counts as success.
  return DirectoryExists(path);
}

bool CreateDirectoryExclusive(const std::string& path) {
  // mkdir fails on any existing name, which gives the exclusive rule; the new folder's mode is
  // 0777 less the creation mask.
  return !path.empty() && mkdir(path.c_str(), 0777) == 0;
}

bool RemoveFile(const std::string& path) {
  // Deleting depends on the folder's mode here, not on the file's.
  return !path.empty() && unlink(path.c_str()) == 0;
}

bool RemoveFolder(const std::string& path) {
  struct stat st;
  if (path.empty() || lstat(path.c_str(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) return unlink(path.c_str()) == 0;
  return S_ISDIR(st.st_mode) && rmdir(path.c_str()) == 0;
}

bool ClearReadOnly(const std::string& path) {
  struct stat st;
  if (path.empty() || lstat(path.c_str(), &st) != 0) return false;
  // Only the owner's write bit is added; group and other bits stay as they are.
  if (S_ISLNK(st.st_mode) || (st.st_mode & S_IWUSR)) return true;
  return chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
}

bool ReplaceFile(const std::string& source, const std::string& target) {
  // rename replaces the target in one step but fails when source and target lie on different file
  // systems.
  return rename(source.c_str(), target.c_str()) == 0;
}

bool AppendToFile(const std::string& path, std::string_view bytes) {
  Fd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
  if (fd.get() < 0) return false;
  const bool ok = WriteAll(fd.get(), bytes);
  // Close runs before ok is looked at, so the descriptor is always closed and a close error is
  // reported even after a failed write.
  return fd.Close() && ok;
}

bool SaveBytesToFile(const std::string& path, std::string_view bytes) {
  // The result is ignored: a missing file is simply created by open below.
  ClearReadOnly(path);
  Fd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) return false;
  const bool ok = WriteAll(fd.get(), bytes);
  return fd.Close() && ok;
}

bool LoadFileBytes(const std::string& path, std::string& out) {
  out.clear();
  Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return false;
  // On a read error the function returns false with the bytes read so far left in out.
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    out.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace plat
