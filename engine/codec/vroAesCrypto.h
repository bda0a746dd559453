// The few cryptographic primitives WinZip AES needs, taken from the platform: nettle on
// Debian, CNG (bcrypt.dll) on Windows. The engine composes them (counter mode, the key
// layout) but holds no cipher of its own. Each object owns its key state; nothing is
// shared between operations.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace vro {

constexpr size_t kAesBlockSize = 16;
constexpr size_t kSha1Size = 20;

// Overwrites key material in a way the optimiser keeps.
void WipeBytes(void* p, size_t n);

// PBKDF2 with HMAC-SHA1 as its pseudo-random function (RFC 8018): outLen bytes into out.
// Throws E_RAISE(E_CRYPTO) when the platform refuses.
void Pbkdf2HmacSha1(std::string_view password, const uint8_t* salt, size_t saltLen,
                    uint32_t iterations, uint8_t* out, size_t outLen);

// AES encryption of whole 16-byte blocks with one key (16, 24 or 32 bytes): the block
// function under counter mode.
class TAesEncryptor {
 public:
  TAesEncryptor(const uint8_t* key, size_t keyLen);
  ~TAesEncryptor();
  TAesEncryptor(const TAesEncryptor&) = delete;
  TAesEncryptor& operator=(const TAesEncryptor&) = delete;
  // blocks * 16 bytes from in to out (they may be the same buffer).
  void EncryptBlocks(const uint8_t* in, uint8_t* out, size_t blocks);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// HMAC-SHA1 computed as the data arrives.
class THmacSha1 {
 public:
  THmacSha1(const uint8_t* key, size_t keyLen);
  ~THmacSha1();
  THmacSha1(const THmacSha1&) = delete;
  THmacSha1& operator=(const THmacSha1&) = delete;
  void Update(const uint8_t* data, size_t n);
  // The code of everything passed so far; the object is then spent.
  std::array<uint8_t, kSha1Size> Final();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vro
