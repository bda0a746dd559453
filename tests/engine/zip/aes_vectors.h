// The published vectors of the AES primitives, shared by the native tests and the Windows
// ones (which run them through CNG under Wine).
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "engine/codec/WinZipAes.h"
#include "engine/codec/vroAesCrypto.h"

namespace aestest {

inline std::string Hex(const uint8_t* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

inline std::vector<uint8_t> Unhex(const std::string& h) {
  std::vector<uint8_t> v;
  for (size_t i = 0; i + 1 < h.size(); i += 2) v.push_back(static_cast<uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return v;
}

// The primitives the platform provides, against RFC 6070 (PBKDF2-HMAC-SHA1), FIPS-197
// (AES) and RFC 2202 (HMAC-SHA1); then the format's counter mode, whose little-endian
// counter no published CTR vector uses, block by block against the bare block function.
inline void CheckPublishedVectors() {
  const struct {
    const char *Password, *Salt;
    uint32_t Iterations;
    const char* Hex;
  } pbkdf2[] = {{"password", "salt", 1, "0c60c80f961f0e71f3a9b524af6012062fe037a6"},
                {"password", "salt", 2, "ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957"},
                {"password", "salt", 4096, "4b007901b765489abead49d926f721d065a429c1"},
                {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
                 "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"}};
  for (const auto& v : pbkdf2) {
    std::vector<uint8_t> out(std::string(v.Hex).size() / 2);
    const std::string salt = v.Salt;
    vro::Pbkdf2HmacSha1(v.Password, reinterpret_cast<const uint8_t*>(salt.data()), salt.size(), v.Iterations,
                        out.data(), out.size());
    EXPECT_EQ(Hex(out.data(), out.size()), v.Hex) << v.Password << " " << v.Iterations;
  }

  const struct {
    const char *Key, *Cipher;
  } aes[] = {{"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
             {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
             {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
              "8ea2b7ca516745bfeafc49904b496089"}};
  for (const auto& v : aes) {
    const auto key = Unhex(v.Key);
    auto block = Unhex("00112233445566778899aabbccddeeff");
    block.insert(block.end(), block.begin(), block.end());  // two blocks in one call
    vro::TAesEncryptor e(key.data(), key.size());
    e.EncryptBlocks(block.data(), block.data(), 2);
    EXPECT_EQ(Hex(block.data(), 16), v.Cipher);
    EXPECT_EQ(Hex(block.data() + 16, 16), v.Cipher);
  }

  // HMAC-SHA1 fed in uneven pieces.
  const std::string key = "Jefe", data = "what do ya want for nothing?";
  vro::THmacSha1 h(reinterpret_cast<const uint8_t*>(key.data()), key.size());
  h.Update(reinterpret_cast<const uint8_t*>(data.data()), 5);
  h.Update(reinterpret_cast<const uint8_t*>(data.data()) + 5, 0);
  h.Update(reinterpret_cast<const uint8_t*>(data.data()) + 5, data.size() - 5);
  const auto mac = h.Final();
  EXPECT_EQ(Hex(mac.data(), mac.size()), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");

  // Counter mode: block i of the key stream is AES(key, i + 1 as 16 little-endian bytes),
  // so enciphering zeros shows it; the counter carries across a byte boundary (block 256).
  const std::string salt(16, 's');
  vro::TWinZipAes zip(3, "pw", reinterpret_cast<const uint8_t*>(salt.data()));
  std::vector<uint8_t> km(66);
  vro::Pbkdf2HmacSha1("pw", reinterpret_cast<const uint8_t*>(salt.data()), 16, 1000, km.data(), km.size());
  EXPECT_EQ(zip.Verifier()[0], km[64]);
  EXPECT_EQ(zip.Verifier()[1], km[65]);
  std::vector<uint8_t> stream(16 * 300, 0);
  zip.Encrypt(stream.data(), 7);  // uneven pieces across blocks and batches
  zip.Encrypt(stream.data() + 7, stream.size() - 7);
  vro::TAesEncryptor ref(km.data(), 32);
  for (uint32_t i : {0u, 1u, 63u, 64u, 255u, 256u, 299u}) {
    std::array<uint8_t, 16> ctr{};
    const uint32_t n = i + 1;
    ctr[0] = static_cast<uint8_t>(n);
    ctr[1] = static_cast<uint8_t>(n >> 8);
    ref.EncryptBlocks(ctr.data(), ctr.data(), 1);
    EXPECT_EQ(Hex(stream.data() + 16 * i, 16), Hex(ctr.data(), 16)) << "block " << i;
  }
}

}  // namespace aestest
