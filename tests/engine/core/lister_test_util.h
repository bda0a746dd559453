// Runs TVireo over a file and keeps what it reported.
#pragma once
#include <string>
#include <vector>

#include "engine/core/vroVireo.h"

namespace listertest {

// A copy of the entry, taken during OnRead, with the offset and file number that event passed.
struct Listed {
  vro::TEntry Entry;
  int32_t Offset = 0;
  int32_t Filenum = 0;
};

// Totals and the -1 values show whether OnTotals ever fired.
struct Run {
  bool Result = false;
  std::vector<Listed> Members;
  std::vector<std::string> HeadersRead;     // OnReadFile
  std::vector<std::pair<int32_t, std::string>> Errors;  // code, file name
  bool Totals = false;
  int64_t TotalUnpacked = -1, TotalPacked = -1;
  int32_t TotalFiles = -1;
  bool HasError(int32_t code) const {
    for (const auto& e : Errors)
      if (e.first == code) return true;
    return false;
  }
};

// Lists `path`; `setup` may adjust the component before Activate.
template <class Setup>
Run List(const std::string& path, Setup setup) {
  // The handlers capture v and r by reference and fill r while Activate runs. setup comes after
  // SetArchiveFile and before Activate.
  TVireo v;
  Run r;
  v.OnRead = [&](TZipCommon&, int32_t off, int32_t num) { r.Members.push_back({v.Entry(), off, num}); };
  v.OnReadFile = [&](TZipCommon&, const std::string& n) { r.HeadersRead.push_back(n); };
  v.OnError = [&](TZipCommon&, const std::string& f, const std::string&, const std::string&, int32_t c) {
    r.Errors.emplace_back(c, f);
  };
  v.OnTotals = [&](TZipCommon&, int64_t u, int64_t p, int32_t, int32_t n) {
    r.Totals = true, r.TotalUnpacked = u, r.TotalPacked = p, r.TotalFiles = n;
  };
  v.SetArchiveFile(path);
  setup(v);
  r.Result = v.Activate();
  return r;
}
inline Run List(const std::string& path, bool showEmptyDirs = true) {
  // The plain overload only sets ShowEmptyDirs, true by default.
  return List(path, [&](TVireo& v) { v.ShowEmptyDirs = showEmptyDirs; });
}

}  // namespace listertest
