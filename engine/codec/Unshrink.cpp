#include "engine/codec/Unshrink.h"

#include <memory>

#include "engine/codec/LsbBitReader.h"
#include "engine/codec/OutWindow.h"
#include "engine/core/vroError.h"

namespace vro {
namespace {

constexpr unsigned kCodes = 8192;
constexpr unsigned kControl = 256;
constexpr unsigned kMaxWidth = 13;
constexpr uint16_t kFree = 0xFFFF;  // parent of an unassigned code

struct ShrinkTables {
  uint16_t parent[kCodes];
  uint8_t suffix[kCodes];
  uint8_t hasChild[kCodes];
  uint8_t stack[kCodes];
};

class Unshrinker {
 public:
  Unshrinker(ByteSource& in, ByteSink& out, uint64_t size)
      : br_(in), out_(out, 32768, size), t_(new ShrinkTables) {}

  void Run() {
    if (out_.Done()) return;
    for (unsigned c = 0; c < kControl; ++c) {
      t_->parent[c] = kControl;
      t_->suffix[c] = static_cast<uint8_t>(c);
    }
    for (unsigned c = kControl; c < kCodes; ++c) t_->parent[c] = kFree;

    unsigned prev = br_.Bits(width_);
    if (prev >= kControl) throw E_RAISE(E_BADBLOCK);  // the first code must be a literal
    uint8_t first = static_cast<uint8_t>(prev);
    out_.Put(first);

    while (!out_.Done()) {
      unsigned code = br_.Bits(width_);
      if (code == kControl) {
        Control(br_.Bits(width_));
        continue;
      }
      const unsigned next = NextFree();
      size_t n;
      if (code > kControl && t_->parent[code] == kFree) {
        // Only the code about to be defined can be used before its definition (KwKwK).
        if (code != next) throw E_RAISE(E_BADBLOCK);
        n = Expand(prev, 1);
        t_->stack[kCodes - 1] = first;
      } else {
        n = Expand(code, 0);
      }
      const uint8_t* s = t_->stack + kCodes - n;
      first = s[0];
      out_.Write(s, n);
      if (next < kCodes) {
        t_->parent[next] = static_cast<uint16_t>(prev);
        t_->suffix[next] = first;
        lastFree_ = next;
        if (next > highest_) highest_ = next;
      }
      prev = code;
    }
    out_.Flush();
  }

 private:
  // Stacks the string of `code` so that it ends `tail` bytes before the stack's end;
  // returns the string's length including the tail.
  size_t Expand(unsigned code, size_t tail) {
    size_t top = kCodes - tail;
    for (;;) {
      if (top == 0) throw E_RAISE(25305);  // "Stack overflow": a cycle in the code table
      t_->stack[--top] = t_->suffix[code];
      const unsigned p = t_->parent[code];
      if (p == kControl) break;
      if (p == kFree) throw E_RAISE(E_BADBLOCK);  // a prefix freed by a partial clear
      code = p;
    }
    return kCodes - top;
  }

  unsigned NextFree() const {
    unsigned c = lastFree_ + 1;
    while (c < kCodes && t_->parent[c] != kFree) ++c;
    return c;
  }

  void Control(unsigned sub) {
    if (sub == 1) {
      if (++width_ > kMaxWidth) throw E_RAISE(E_BADBLOCK);
    } else if (sub == 2) {
      PartialClear();
    } else {
      throw E_RAISE(E_BADBLOCK);
    }
  }

  // Frees every code that is no other code's prefix. Codes above the highest one ever
  // assigned are free already, so only the used part of the table is scanned.
  void PartialClear() {
    const unsigned end = highest_ + 1;
    for (unsigned c = kControl + 1; c < end; ++c) t_->hasChild[c] = 0;
    for (unsigned c = kControl + 1; c < end; ++c)
      if (t_->parent[c] != kFree && t_->parent[c] > kControl) t_->hasChild[t_->parent[c]] = 1;
    unsigned top = kControl;
    for (unsigned c = kControl + 1; c < end; ++c) {
      if (!t_->hasChild[c]) t_->parent[c] = kFree;
      else top = c;
    }
    highest_ = top;
    lastFree_ = kControl;
  }

  LsbBitReader br_;
  OutWindow out_;
  std::unique_ptr<ShrinkTables> t_;
  unsigned width_ = 9;
  unsigned lastFree_ = kControl;
  unsigned highest_ = kControl;  // highest code assigned since the last clear
};

}  // namespace

void Unshrink(ByteSource& in, ByteSink& out, uint64_t unpackedSize) {
  Unshrinker(in, out, unpackedSize).Run();
}

}  // namespace vro
