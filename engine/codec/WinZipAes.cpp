/*
 * Derives WinZip AES key material with PBKDF2 and splits it into an AES key, an HMAC key and the
 * two verifier bytes. Counter mode works by enciphering batches of little-endian counters and
 * XORing the result into the data. Encrypt and Decrypt both feed the enciphered bytes to the HMAC,
 * so Mac gives the same code on both sides.
 */
#include "engine/codec/WinZipAes.h"

#include <algorithm>

#include "engine/core/vroError.h"

namespace vro {

size_t AesKeySize(uint8_t strength) {
  switch (strength) {
    case 1: return 16;
    case 2: return 24;
    case 3: return 32;
    default: return 0;
  }
}

std::vector<uint8_t> TWinZipAes::DeriveAesKeys(uint8_t strength, std::string_view password,
                                               const uint8_t* salt) {
  const size_t keyLen = AesKeySize(strength);
  if (!keyLen) throw E_RAISE(E_CRYPTO);
  // For strength 3 this is 32 + 32 + 2 = 66 bytes, derived from a 16-byte salt.
  std::vector<uint8_t> km(2 * keyLen + kAesVerifierSize);
  Pbkdf2HmacSha1(password, salt, AesSaltSize(strength), kAesIterations, km.data(), km.size());
  return km;
}

TWinZipAes::TWinZipAes(uint8_t strength, std::string_view password, const uint8_t* salt) {
  std::vector<uint8_t> km = DeriveAesKeys(strength, password, salt);
  // The key material is wiped whether Init succeeds or throws.
  try {
    Init(strength, km);
  } catch (...) {
    WipeBytes(km.data(), km.size());
    throw;
  }
  WipeBytes(km.data(), km.size());
}

TWinZipAes::TWinZipAes(uint8_t strength, const std::vector<uint8_t>& keyMaterial) {
  Init(strength, keyMaterial);
}

void TWinZipAes::Init(uint8_t strength, const std::vector<uint8_t>& km) {
  const size_t keyLen = AesKeySize(strength);
  if (!keyLen || km.size() != 2 * keyLen + kAesVerifierSize) throw E_RAISE(E_CRYPTO);
  aes_ = std::make_unique<TAesEncryptor>(km.data(), keyLen);
  mac_ = std::make_unique<THmacSha1>(km.data() + keyLen, keyLen);
  verifier_ = {km[2 * keyLen], km[2 * keyLen + 1]};
  // counter_ starts all zero, so this makes the first block number 1.
  counter_[0] = 1;
}

TWinZipAes::~TWinZipAes() {
  WipeBytes(stream_.data(), stream_.size());
  WipeBytes(counter_.data(), counter_.size());
}

void TWinZipAes::Crypt(uint8_t* p, size_t n) {
  while (n) {
    // streamPos_ starts at the buffer's size, so the first call fills 64 blocks (1024 bytes)
    // before any XOR.
    if (streamPos_ == stream_.size()) {
      for (size_t b = 0; b < kBatch; ++b) {
        std::copy(counter_.begin(), counter_.end(), stream_.begin() + static_cast<std::ptrdiff_t>(b * kAesBlockSize));
        for (uint8_t& c : counter_)  // little-endian increment
          if (++c != 0) break;
      }
      aes_->EncryptBlocks(stream_.data(), stream_.data(), kBatch);
      streamPos_ = 0;
    }
    const size_t k = std::min(n, stream_.size() - streamPos_);
    for (size_t i = 0; i < k; ++i) p[i] ^= stream_[streamPos_ + i];
    streamPos_ += k;
    p += k;
    n -= k;
  }
}

void TWinZipAes::Encrypt(uint8_t* p, size_t n) {
  Crypt(p, n);
  mac_->Update(p, n);
}

void TWinZipAes::Decrypt(uint8_t* p, size_t n) {
  mac_->Update(p, n);
  Crypt(p, n);
}

TAesMac TWinZipAes::Mac() {
  const auto full = mac_->Final();
  TAesMac m{};
  std::copy(full.begin(), full.begin() + kAesMacSize, m.begin());
  return m;
}

bool SameAesMac(const TAesMac& a, const TAesMac& b) {
  uint8_t d = 0;
  // Differences are ORed with no early exit, so the time taken does not depend on where the codes
  // differ.
  for (size_t i = 0; i < a.size(); ++i) d |= static_cast<uint8_t>(a[i] ^ b[i]);
  return d == 0;
}

}  // namespace vro
