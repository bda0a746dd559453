/*
 * Implements positioned reads for the two RandomAccess sources: a caller's buffer, copied out with
 * memcpy, and a C stdio file. The file is sized once when it is opened by seeking to its end, and
 * each read seeks to the requested offset before calling fread.
 */
#include "engine/core/vroRandomAccess.h"

#include <cstring>

#ifdef _WIN32
#include "common/Utf.h"
#endif

namespace vro {

size_t MemoryAccess::ReadAt(uint64_t off, void* buf, size_t n) {
  // An offset at or past the end gives 0 bytes. The check comes before the subtraction, so the
  // cast and n_ - off below only ever see offsets inside the buffer.
  if (off >= n_) return 0;
  const size_t avail = n_ - static_cast<size_t>(off);
  if (n > avail) n = avail;
  if (n) std::memcpy(buf, p_ + off, n);
  return n;
}

namespace {
// Uses the platform's 64-bit seek so that offsets beyond the range of long can be reached.
bool SeekTo(std::FILE* f, uint64_t off) {
#ifdef _WIN32
  return _fseeki64(f, static_cast<__int64>(off), SEEK_SET) == 0;
#else
  return fseeko(f, static_cast<off_t>(off), SEEK_SET) == 0;
#endif
}
int64_t TellEnd(std::FILE* f) {
#ifdef _WIN32
  if (_fseeki64(f, 0, SEEK_END) != 0) return -1;
  return _ftelli64(f);
#else
  if (fseeko(f, 0, SEEK_END) != 0) return -1;
  return ftello(f);
#endif
}
}  // namespace

FileAccess::~FileAccess() {
  if (f_) std::fclose(f_);
}

bool FileAccess::Open(const std::string& path) {
  if (f_) std::fclose(f_);
#ifdef _WIN32
  const std::u16string w = plat::Utf8ToUtf16(path);
  f_ = _wfopen(reinterpret_cast<const wchar_t*>(w.c_str()), L"rb");
#else
  f_ = std::fopen(path.c_str(), "rb");
#endif
  if (!f_) return false;
  // The size is taken once, here. ReadAt refuses offsets at or past it, so data appended to the
  // file later is never seen.
  const int64_t end = TellEnd(f_);
  if (end < 0) {
    std::fclose(f_);
    f_ = nullptr;
    return false;
  }
  size_ = static_cast<uint64_t>(end);
  return true;
}

size_t FileAccess::ReadAt(uint64_t off, void* buf, size_t n) {
  if (!f_ || off >= size_ || !SeekTo(f_, off)) return 0;
  return std::fread(buf, 1, n, f_);
}

}  // namespace vro
