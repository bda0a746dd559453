// Fuzzes renaming tar members: the header records of each entry of the input are renamed
// (to a short and to a long name) and must read back under the new name; the in-place form
// must keep the records' length or refuse.
#include <string>
#include <vector>

#include "engine/tar/vroTarHeader.h"
#include "fuzz/targz_fuzz_common.h"

namespace {

void ReadsBackAs(const std::vector<uint8_t>& records, const std::string& name) {
  std::vector<uint8_t> tar = records;
  tar.resize(tar.size() + 1024, 0);
  vro::MemorySource in(tar.data(), tar.size());
  vro::TarReader r(in);
  vro::TarEntry e;
  if (!r.Next(e)) __builtin_trap();
  // A folder's type flag gives its name a trailing "/", whatever else the entry says.
  std::string got = e.Name;
  if (!got.empty() && got.back() == '/') got.pop_back();
  if (got != name) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vro::MemorySource in(data, size);
  vro::TarReader r(in);
  vro::TarEntry e;
  const std::string longName = "renamed/" + std::string(150, 'n');
  try {
    for (int n = 0; n < 8 && r.Next(e); ++n) {
      if (e.DataOffset > size) __builtin_trap();
      const std::vector<uint8_t> records(data + e.HeaderOffset, data + e.DataOffset);
      r.SkipData();
      for (const std::string& name : {std::string("short"), longName}) {
        try {
          ReadsBackAs(vro::TarRenameHeaders(records, name), name);
        } catch (const E_RAISE&) {
        }
      }
      std::vector<uint8_t> inPlace = records;
      try {
        vro::TarRenameInPlace(inPlace, "in-place");
        if (inPlace.size() != records.size()) __builtin_trap();
        ReadsBackAs(inPlace, "in-place");
      } catch (const E_RAISE&) {
      }
    }
  } catch (const E_RAISE&) {
  }
  return 0;
}
