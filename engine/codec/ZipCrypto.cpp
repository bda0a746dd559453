#include "engine/codec/ZipCrypto.h"

#include "engine/vroCRC.h"

namespace vro {
namespace {
// One CRC-32 step (table lookup of the engine's CRC); kept as the raw register update
// the cipher needs, without the CRC's pre- and post-inversion.
uint32_t CrcStep(uint32_t crc, uint8_t b) {
  // Crc32 inverts on entry and exit; inverting around it yields the bare table step.
  return ~Crc32(~crc, &b, 1);
}
}  // namespace

void TZipCrypto::Update(uint8_t p) {
  keys_[0] = CrcStep(keys_[0], p);
  keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
  keys_[2] = CrcStep(keys_[2], static_cast<uint8_t>(keys_[1] >> 24));
}

void TZipCrypto::InitKeys(std::string_view password) {
  Reset();
  for (char c : password) Update(static_cast<uint8_t>(c));
}

TZipCryptoHeader TZipCrypto::MakeHeader(std::string_view password, uint32_t checkValue, const TRandomBytes& random) {
  TZipCryptoHeader h{};
  random(h.data(), 10);
  h[10] = static_cast<uint8_t>(checkValue >> 16);
  h[11] = static_cast<uint8_t>(checkValue >> 24);
  InitKeys(password);
  Encrypt(h.data(), h.size());
  return h;
}

bool TZipCrypto::CheckPassword(const TZipCryptoHeader& header, uint16_t flags, uint32_t crc32,
                               uint32_t dosDateTime, std::string_view password) {
  if (password.empty()) return false;
  InitKeys(password);
  TZipCryptoHeader h = header;
  Decrypt(h.data(), h.size());
  const uint8_t expected = (flags & 8) ? static_cast<uint8_t>(dosDateTime >> 8) : static_cast<uint8_t>(crc32 >> 24);
  return h[11] == expected;
}

void ZipEncryptSink::Write(const uint8_t* buf, size_t n) {
  uint8_t tmp[4096];
  while (n) {
    const size_t k = n < sizeof tmp ? n : sizeof tmp;
    for (size_t i = 0; i < k; ++i) tmp[i] = keys_.EncryptByte(buf[i]);
    out_.Write(tmp, k);
    buf += k;
    n -= k;
  }
}

}  // namespace vro
