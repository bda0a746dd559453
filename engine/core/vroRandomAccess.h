// Positioned reads over an archive: a file or a caller's memory. Readers of directories
// and detection work on this so tests and fuzzers can hand them plain buffers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vro {

class RandomAccess {
 public:
  virtual ~RandomAccess() = default;
  virtual uint64_t Size() const = 0;
  // Reads up to n bytes at off; returns the count read (short only at the end of the data).
  virtual size_t ReadAt(uint64_t off, void* buf, size_t n) = 0;
  // True when exactly n bytes were read at off.
  bool ReadExact(uint64_t off, void* buf, size_t n) { return ReadAt(off, buf, n) == n; }
};

class MemoryAccess final : public RandomAccess {
 public:
  MemoryAccess(const void* p, size_t n) : p_(static_cast<const uint8_t*>(p)), n_(n) {}
  explicit MemoryAccess(const std::vector<uint8_t>& v) : p_(v.data()), n_(v.size()) {}
  uint64_t Size() const override { return n_; }
  size_t ReadAt(uint64_t off, void* buf, size_t n) override;

 private:
  const uint8_t* p_;
  size_t n_;
};

// A file opened for shared reading; closed by the destructor.
class FileAccess final : public RandomAccess {
 public:
  FileAccess() = default;
  ~FileAccess() override;
  FileAccess(const FileAccess&) = delete;
  FileAccess& operator=(const FileAccess&) = delete;
  // path is UTF-8. False when the file cannot be opened.
  bool Open(const std::string& path);
  bool IsOpen() const { return f_ != nullptr; }
  uint64_t Size() const override { return size_; }
  size_t ReadAt(uint64_t off, void* buf, size_t n) override;

 private:
  std::FILE* f_ = nullptr;
  uint64_t size_ = 0;
};

}  // namespace vro
