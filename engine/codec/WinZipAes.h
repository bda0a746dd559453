// WinZip AES encryption of zip members (AE-1 and AE-2): keys from PBKDF2-HMAC-SHA1, AES in
// counter mode with a little-endian block counter starting at 1, and the first ten bytes of
// an HMAC-SHA1 over the enciphered data. A member's data is salt | 2-byte verifier |
// enciphered data | 10-byte code. The primitives come from vroAesCrypto.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/codec/CodecIO.h"
#include "engine/codec/vroAesCrypto.h"

namespace vro {

constexpr size_t kAesVerifierSize = 2;
constexpr size_t kAesMacSize = 10;
constexpr uint32_t kAesIterations = 1000;
constexpr uint16_t kAesExtraId = 0x9901;
constexpr uint16_t kAesMethod = 99;

using TAesMac = std::array<uint8_t, kAesMacSize>;
using TAesVerifier = std::array<uint8_t, kAesVerifierSize>;

// Key and salt lengths of the strengths 1, 2 and 3 (AES-128, -192, -256); 0 for others.
size_t AesKeySize(uint8_t strength);
inline size_t AesSaltSize(uint8_t strength) { return AesKeySize(strength) / 2; }
// The bytes a member's data gains from encryption: salt, verifier and code.
inline size_t AesOverhead(uint8_t strength) { return AesSaltSize(strength) + kAesVerifierSize + kAesMacSize; }

// One member's key state. Not copyable: a reader or writer owns one per member.
class TWinZipAes {
 public:
  // Derives the cipher key, the authentication key and the verifier from the password and
  // the member's salt (AesSaltSize(strength) bytes). The key material is wiped once the
  // platform objects hold it.
  TWinZipAes(uint8_t strength, std::string_view password, const uint8_t* salt);
  // From key material DeriveAesKeys made: a reader that checked a password starts the
  // member's data without deriving the keys a second time.
  TWinZipAes(uint8_t strength, const std::vector<uint8_t>& keyMaterial);
  // cipher key | authentication key | verifier (2 * key length + 2 bytes); the caller wipes it.
  static std::vector<uint8_t> DeriveAesKeys(uint8_t strength, std::string_view password, const uint8_t* salt);
  ~TWinZipAes();
  TWinZipAes(const TWinZipAes&) = delete;
  TWinZipAes& operator=(const TWinZipAes&) = delete;

  const TAesVerifier& Verifier() const { return verifier_; }

  // Enciphers plain bytes in place; the code covers the result.
  void Encrypt(uint8_t* p, size_t n);
  // Deciphers in place; the code covers the enciphered bytes as they came.
  void Decrypt(uint8_t* p, size_t n);
  // Adds enciphered bytes to the code without deciphering them (the password check).
  void Authenticate(const uint8_t* p, size_t n) { mac_->Update(p, n); }
  // The code of everything passed; the state is then spent.
  TAesMac Mac();

 private:
  void Init(uint8_t strength, const std::vector<uint8_t>& km);
  void Crypt(uint8_t* p, size_t n);

  static constexpr size_t kBatch = 64;  // keystream blocks made per call to the platform
  std::unique_ptr<TAesEncryptor> aes_;
  std::unique_ptr<THmacSha1> mac_;
  TAesVerifier verifier_{};
  std::array<uint8_t, kAesBlockSize> counter_{};  // the next block number, little-endian
  std::array<uint8_t, kAesBlockSize * kBatch> stream_{};
  size_t streamPos_ = sizeof stream_;  // used bytes of stream_
};

// True when the two codes match, compared in constant time.
bool SameAesMac(const TAesMac& a, const TAesMac& b);

// Deciphers another source's bytes as they are read.
class AesDecryptSource final : public ByteSource {
 public:
  AesDecryptSource(ByteSource& in, TWinZipAes& keys) : in_(in), keys_(keys) {}
  size_t Read(uint8_t* buf, size_t n) override {
    n = in_.Read(buf, n);
    keys_.Decrypt(buf, n);
    return n;
  }

 private:
  ByteSource& in_;
  TWinZipAes& keys_;
};

}  // namespace vro
