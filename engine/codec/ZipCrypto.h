// Traditional PKWARE encryption (zip "ZipCrypto"): the three-key stream cipher, the
// 12-byte encryption header, and filters that decipher a member's data as it is read or
// encipher it as it is written. Each TZipCrypto is one key state; a member's reader or
// writer owns its own, so nothing is shared between operations.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include "engine/codec/CodecIO.h"

namespace vro {

constexpr size_t kZipCryptoHeaderSize = 12;
using TZipCryptoHeader = std::array<uint8_t, kZipCryptoHeaderSize>;

// Fills buf with n unpredictable bytes (the platform's secure random source).
using TRandomBytes = std::function<void(uint8_t* buf, size_t n)>;

class TZipCrypto {
 public:
  TZipCrypto() { Reset(); }

  // Restarts from the initial keys and feeds the password's bytes (in the archive's
  // code page, no terminator).
  void InitKeys(std::string_view password);
  // Sets the three keys directly (the fixed key set of the enciphered-header variant).
  void SetKeys(uint32_t k0, uint32_t k1, uint32_t k2) { keys_ = {k0, k1, k2}; }
  const std::array<uint32_t, 3>& Keys() const { return keys_; }

  uint8_t DecryptByte(uint8_t c) {
    const uint8_t p = static_cast<uint8_t>(c ^ StreamByte());
    Update(p);
    return p;
  }
  uint8_t EncryptByte(uint8_t p) {
    const uint8_t c = static_cast<uint8_t>(p ^ StreamByte());
    Update(p);
    return c;
  }
  void Decrypt(uint8_t* buf, size_t n);
  void Encrypt(uint8_t* buf, size_t n);

  // Writer side: initialises the keys from the password and returns the enciphered
  // header: ten random bytes, then bits 16-23 and 24-31 of checkValue (the member's
  // CRC-32, or the DOS time shifted left by 16 when a data descriptor follows). The key
  // state is left ready to encipher the member's data.
  TZipCryptoHeader MakeHeader(std::string_view password, uint32_t checkValue, const TRandomBytes& random);

  // Reader side: true when the password deciphers the header's check byte to the
  // expected value: the high byte of the DOS time (bits 8-15 of dosDateTime) when flag
  // bit 3 is set, else the CRC-32's high byte. An empty password never passes. On
  // success the key state is ready to decipher the member's data.
  bool CheckPassword(const TZipCryptoHeader& header, uint16_t flags, uint32_t crc32, uint32_t dosDateTime,
                     std::string_view password);

 private:
  void Reset() { keys_ = {0x12345678u, 0x23456789u, 0x34567890u}; }
  uint8_t StreamByte() const {
    const uint32_t t = (keys_[2] | 2) & 0xFFFF;
    return static_cast<uint8_t>((t * (t ^ 1)) >> 8);
  }
  void Update(uint8_t p);

  std::array<uint32_t, 3> keys_;
};

// Deciphers another source's bytes as they are read (the data after the header).
class ZipDecryptSource final : public ByteSource {
 public:
  ZipDecryptSource(ByteSource& in, const TZipCrypto& keys) : in_(in), keys_(keys) {}
  size_t Read(uint8_t* buf, size_t n) override {
    n = in_.Read(buf, n);
    keys_.Decrypt(buf, n);
    return n;
  }

 private:
  ByteSource& in_;
  TZipCrypto keys_;
};

// Enciphers bytes on their way to another sink (the data after the header).
class ZipEncryptSink final : public ByteSink {
 public:
  ZipEncryptSink(ByteSink& out, const TZipCrypto& keys) : out_(out), keys_(keys) {}
  void Write(const uint8_t* buf, size_t n) override;

 private:
  ByteSink& out_;
  TZipCrypto keys_;
};

// Decodes a member's deciphered data (read through `keys`) into `out`; throws E_RAISE on
// damaged data.
using TZipTrialDecode = std::function<void(const TZipCrypto& keys, ByteSink& out)>;

// The password check of a reader (zip, BH). The header's one check byte lets 1 wrong
// password in 256 through, so a candidate is accepted only when the member then deciphers
// and decodes to its stated size and CRC-32: a lucky wrong one is never kept, and the
// remaining candidates are still tried. On success `accepted` holds the key state for the
// member's data. `rekeyAfterHeader`: the data is enciphered from fresh keys after the header
// (old BH archives). `cancel` stops a long trial.
bool TryZipPassword(const TZipCryptoHeader& header, uint16_t flags, uint32_t crc32,
                    uint32_t dosDateTime, uint64_t size, std::string_view password,
                    const TZipTrialDecode& trialDecode, const bool* cancel, TZipCrypto& accepted,
                    bool rekeyAfterHeader = false);

}  // namespace vro
