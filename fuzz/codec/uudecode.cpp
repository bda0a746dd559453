// Fuzzes the uu/xx/Base64 decoder: start lines, MIME headers, tables, body lines.
// The first byte picks the fallback decoding and the header-line budget.
#include "engine/codec/UUDecode.h"
#include "fuzz/targz_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  vro::MemorySource in(data + 1, size - 1);
  const auto fallback = static_cast<TDecodeMethod>(data[0] % 3);
  vro::UUDecoder dec(in, fallback, 1 + (data[0] >> 2));
  dec.OnReport = [](int32_t, const std::string&) {};
  targzfuzz::BoundedSink sink;
  try {
    vro::UUFileInfo f;
    for (int files = 0; files < 1000 && dec.FindNext(f); ++files) dec.Decode(sink);
  } catch (const E_RAISE&) {
  }
  return 0;
}
