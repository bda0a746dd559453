// ARJ's garble: every packed byte is XORed with the password's bytes in turn, each byte
// first raised by the member header's password modifier. It is as weak as it sounds and
// carries no check value, so a password is known right only when the member's CRC passes.
#pragma once
#include <cstdint>
#include <string>

#include "engine/codec/CodecIO.h"

namespace vro {

class ArjGarbleSource final : public ByteSource {
 public:
  // The key is made from the password as given each time: the modifier never compounds.
  ArjGarbleSource(ByteSource& in, const std::string& password, uint8_t modifier) : in_(in), key_(password) {
    for (char& c : key_) c = static_cast<char>(static_cast<uint8_t>(c) + modifier);
  }
  ~ArjGarbleSource() override { key_.assign(key_.size(), '\0'); }
  size_t Read(uint8_t* buf, size_t n) override {
    n = in_.Read(buf, n);
    if (key_.empty()) return n;
    for (size_t i = 0; i < n; ++i) {
      buf[i] ^= static_cast<uint8_t>(key_[k_]);
      if (++k_ == key_.size()) k_ = 0;
    }
    return n;
  }

 private:
  ByteSource& in_;
  std::string key_;
  size_t k_ = 0;
};

}  // namespace vro
