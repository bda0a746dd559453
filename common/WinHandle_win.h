// Small RAII owners of Win32 handles and the UTF-8 <-> wide conversions of the Win32 layer.
// Included only by *_win.cpp files.
#pragma once
#include <windows.h>

#include <string>

#include "common/Utf.h"

namespace plat {

inline std::wstring Wide(const std::string& utf8) {
  const std::u16string s = Utf8ToUtf16(utf8);
  return std::wstring(s.begin(), s.end());
}

inline std::string Narrow(const wchar_t* w) {
  return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(w)));
}

inline std::string Narrow(const std::wstring& w) {
  return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size()));
}

// A kernel handle closed with CloseHandle (INVALID_HANDLE_VALUE and null both mean none).
class FileHandle {
 public:
  explicit FileHandle(HANDLE h = nullptr) : h_(h) {}
  ~FileHandle() { Close(); }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  bool valid() const { return h_ && h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }
  bool Close() {
    const HANDLE h = h_;
    h_ = nullptr;
    return !(h && h != INVALID_HANDLE_VALUE) || CloseHandle(h);
  }
 private:
  HANDLE h_;
};

class FindHandle {
 public:
  explicit FindHandle(HANDLE h) : h_(h) {}
  ~FindHandle() { FindClose(h_); }
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;
 private:
  HANDLE h_;
};

}  // namespace plat
