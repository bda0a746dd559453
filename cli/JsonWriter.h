// A JSON writer that prints a document a value at a time, laid out exactly as
// nlohmann::json::dump(2) lays it out (two-space indent, "key": value, [] and {} when empty,
// the same escapes), so that a listing of any length is printed without being built first.
#pragma once
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/Utf.h"

namespace cli {

class JsonWriter {
 public:
  explicit JsonWriter(std::FILE* out) : out_(out) {}
  ~JsonWriter() { Flush(); }
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  void BeginObject() { Open('{'); }
  void EndObject() { Close('}'); }
  void BeginArray() { Open('['); }
  void EndArray() { Close(']'); }

  // The key of the next value inside an object.
  void Key(std::string_view key) {
    Separate();
    String(key, false);
    buf_ += ": ";
    keyed_ = true;
  }

  void String(std::string_view s) {
    Separate();
    String(s, true);
  }
  void Unsigned(uint64_t v) {
    Separate();
    char b[24];
    buf_.append(b, std::to_chars(b, b + sizeof b, v).ptr);
  }
  void Int(int64_t v) {
    Separate();
    char b[24];
    buf_.append(b, std::to_chars(b, b + sizeof b, v).ptr);
  }
  void Bool(bool v) {
    Separate();
    buf_ += v ? "true" : "false";
  }

  // A line end after the document, and everything written out.
  void EndDocument() {
    buf_ += '\n';
    Flush();
  }
  void Flush() {
    if (!buf_.empty()) std::fwrite(buf_.data(), 1, buf_.size(), out_);
    buf_.clear();
  }

 private:
  // Before a value: the comma and line break of a container's second and later entries
  // (a value after its key goes on the key's line).
  void Separate() {
    if (keyed_) {
      keyed_ = false;
      return;
    }
    if (counts_.empty()) return;
    buf_ += counts_.back()++ ? ",\n" : "\n";
    buf_.append(2 * counts_.size(), ' ');
  }
  void Open(char c) {
    Separate();
    buf_ += c;
    counts_.push_back(0);
  }
  void Close(char c) {
    const bool empty = counts_.back() == 0;
    counts_.pop_back();
    if (!empty) {
      buf_ += '\n';
      buf_.append(2 * counts_.size(), ' ');
    }
    buf_ += c;
    if (buf_.size() >= (1u << 16)) Flush();
  }

  // Quotes and escapes as nlohmann's serializer does: the short escapes, \u00XX for other
  // control characters, everything else (DEL and UTF-8 included) as it is. Text that is not
  // UTF-8 is first made so (each bad byte U+FFFD), so the output is always valid JSON.
  void String(std::string_view s, bool check) {
    std::string fixed;
    if (check && !plat::IsValidUtf8(s)) {
      fixed = plat::Utf16ToUtf8(plat::Utf8ToUtf16(s));
      s = fixed;
    }
    buf_ += '"';
    size_t plain = 0;  // start of the run not yet copied
    for (size_t i = 0; i < s.size(); ++i) {
      const auto c = static_cast<unsigned char>(s[i]);
      if (c >= 0x20 && c != '"' && c != '\\') continue;
      buf_.append(s.data() + plain, i - plain);
      plain = i + 1;
      switch (c) {
        case '"': buf_ += "\\\""; break;
        case '\\': buf_ += "\\\\"; break;
        case '\b': buf_ += "\\b"; break;
        case '\f': buf_ += "\\f"; break;
        case '\n': buf_ += "\\n"; break;
        case '\r': buf_ += "\\r"; break;
        case '\t': buf_ += "\\t"; break;
        default: {
          static constexpr char kHex[] = "0123456789abcdef";
          const char u[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
          buf_.append(u, sizeof u);
        }
      }
    }
    buf_.append(s.data() + plain, s.size() - plain);
    buf_ += '"';
  }

  std::FILE* out_;
  std::string buf_;
  std::vector<uint32_t> counts_;  // entries so far in each open container
  bool keyed_ = false;
};

}  // namespace cli
