#include <iconv.h>

#include <cerrno>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "common/CodePage.h"

namespace plat {
namespace {

const char* IconvName(unsigned codepage) {
  switch (codepage) {
    case cpOemLatin1: return "CP850";
    case cpShiftJis: return "CP932";  // Windows' Shift_JIS: 0x5C stays "\", not the yen sign
    case cpAnsiLatin1: return "CP1252";
    default: return "CP437";
  }
}

// One converter per thread, page and direction: iconv descriptors carry state and are
// not to be shared between threads; opening one costs more than a short name.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() { if (ok()) iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }
 private:
  iconv_t cd_;
};

iconv_t ConverterFor(unsigned codepage, bool toUtf8) {
  thread_local std::map<std::pair<unsigned, bool>, Converter> cache;
  auto key = std::make_pair(codepage, toUtf8);
  auto it = cache.find(key);
  if (it == cache.end()) {
    const char* page = IconvName(codepage);
    it = cache.emplace(std::piecewise_construct, std::forward_as_tuple(key),
                       std::forward_as_tuple(toUtf8 ? "UTF-8" : page, toUtf8 ? page : "UTF-8")).first;
  }
  return it->second.ok() ? it->second.get() : reinterpret_cast<iconv_t>(-1);
}

void AppendUtf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

size_t Utf8Length(unsigned char lead) {
  if (lead < 0xC2) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF5) return 4;
  return 1;
}

// Runs iconv over `in`, calling onError(in, out) at each byte it refuses; onError
// consumes input and may write a replacement.
template <typename OnError>
bool Convert(iconv_t cd, std::string_view in, std::string& out, OnError onError) {
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // reset shift state
  out.clear();
  char buf[1024];
  while (!in.empty()) {
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = buf;
    size_t dstLeft = sizeof buf;
    const size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    out.append(buf, size_t(dst - buf));
    in.remove_prefix(in.size() - srcLeft);
    if (r == size_t(-1) && errno != E2BIG) onError(in, out);
  }
  return true;
}

}  // namespace

std::string DecodeCodePage(std::string_view bytes, unsigned codepage) {
  const bool singleByte = codepage != cpShiftJis;
  std::string out;
  const bool ok = Convert(ConverterFor(codepage, true), bytes, out, [&](std::string_view& in, std::string& o) {
    // A hole of a single-byte page keeps its value (Windows maps 1252's 0x81 to U+0081).
    AppendUtf8(o, singleByte ? static_cast<unsigned char>(in[0]) : 0xFFFD);
    in.remove_prefix(1);
  });
  if (!ok) {  // no converter at all: keep the bytes readable as Latin-1
    out.clear();
    for (char c : bytes) AppendUtf8(out, static_cast<unsigned char>(c));
  }
  return out;
}

std::string EncodeCodePage(std::string_view text, unsigned codepage, bool& lossless) {
  std::string out;
  lossless = true;
  const bool ok = Convert(ConverterFor(codepage, false), text, out, [&](std::string_view& in, std::string& o) {
    lossless = false;
    o += '?';
    // Skip one character: its lead byte and the continuation bytes that belong to it.
    const size_t want = Utf8Length(static_cast<unsigned char>(in[0]));
    size_t n = 1;
    while (n < want && n < in.size() && (static_cast<unsigned char>(in[n]) & 0xC0) == 0x80) ++n;
    in.remove_prefix(n);
  });
  if (!ok) {
    lossless = false;
    out.clear();
    for (char c : text)
      if (!(static_cast<unsigned char>(c) & 0x80)) out += c;
      else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) out += '?';
  }
  return out;
}

}  // namespace plat
