/*
 * Implements the three-key PKWARE cipher. Each byte is XORed with a byte derived from key 2, and
 * the plain byte then steps all three keys through CRC-32 and a multiply-and-add step. MakeHeader
 * and CheckPassword both leave the keys positioned after the 12-byte header. TryZipPassword adds a
 * full trial decode to confirm a password.
 */
#include "engine/codec/ZipCrypto.h"

#include <cstring>

#include "engine/core/vroCRC.h"
#include "engine/core/vroError.h"

namespace vro {
namespace {
// The cipher steps the bare CRC-32 register one byte at a time, so it keeps the byte
// table, taken once from the engine's CRC: Crc32 inverts on entry and exit, so
// ~Crc32(~i, {0}) is the table entry of i.
struct CrcTable {
  uint32_t t[256];
  CrcTable() {
    const uint8_t zero = 0;
    for (uint32_t i = 0; i < 256; ++i) t[i] = ~Crc32(~i, &zero, 1);
  }
};
const CrcTable kCrc;

inline uint32_t CrcStep(uint32_t crc, uint8_t b) { return kCrc.t[(crc ^ b) & 0xFF] ^ (crc >> 8); }
}  // namespace

void TZipCrypto::Update(uint8_t p) {
  keys_[0] = CrcStep(keys_[0], p);
  // Unsigned arithmetic wraps modulo 2^32.
  keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
  keys_[2] = CrcStep(keys_[2], static_cast<uint8_t>(keys_[1] >> 24));
}

void TZipCrypto::Decrypt(uint8_t* buf, size_t n) {
  for (size_t i = 0; i < n; ++i) buf[i] = DecryptByte(buf[i]);
}

void TZipCrypto::Encrypt(uint8_t* buf, size_t n) {
  for (size_t i = 0; i < n; ++i) buf[i] = EncryptByte(buf[i]);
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
  // The keys are set after the random bytes are drawn, and enciphering the header advances them to
  // the start of the data.
  InitKeys(password);
  Encrypt(h.data(), h.size());
  return h;
}

bool TZipCrypto::CheckPassword(const TZipCryptoHeader& header, uint16_t flags, uint32_t crc32,
                               uint32_t dosDateTime, std::string_view password) {
  if (password.empty()) return false;
  InitKeys(password);
  // This is a copy, so the caller's header stays enciphered; only byte 11 is compared.
  TZipCryptoHeader h = header;
  Decrypt(h.data(), h.size());
  const uint8_t expected = (flags & 8) ? static_cast<uint8_t>(dosDateTime >> 8) : static_cast<uint8_t>(crc32 >> 24);
  return h[11] == expected;
}

void ZipEncryptSink::Write(const uint8_t* buf, size_t n) {
  uint8_t tmp[4096];
  while (n) {
    // Enciphers a copy in pieces of up to 4096 bytes, since the caller's buffer is const.
    const size_t k = n < sizeof tmp ? n : sizeof tmp;
    std::memcpy(tmp, buf, k);
    keys_.Encrypt(tmp, k);
    out_.Write(tmp, k);
    buf += k;
    n -= k;
  }
}

namespace {

// Counts and checks what a candidate password deciphers, storing nothing.
class CheckSink final : public ByteSink {
 public:
  explicit CheckSink(const bool* cancel) : cancel_(cancel) {}
  void Write(const uint8_t* buf, size_t n) override {
    // This is checked on each write, so a cancelled trial stops at the decoder's next output.
    if (cancel_ && *cancel_) throw E_RAISE(E_CANCELED);
    crc.Update(buf, n);
    size += n;
  }
  TCrc32 crc;
  uint64_t size = 0;

 private:
  const bool* cancel_;
};

}  // namespace

bool TryZipPassword(const TZipCryptoHeader& header, uint16_t flags, uint32_t crc32,
                    uint32_t dosDateTime, uint64_t size, std::string_view password,
                    const TZipTrialDecode& trialDecode, const bool* cancel, TZipCrypto& accepted,
                    bool rekeyAfterHeader) {
  // A fresh state is used, so accepted is left unchanged whenever this returns false.
  TZipCrypto trial;
  if (!trial.CheckPassword(header, flags, crc32, dosDateTime, password)) return false;
  if (rekeyAfterHeader) trial.InitKeys(password);
  CheckSink check(cancel);
  try {
    // trialDecode gets trial by const reference, so trial keeps the state at the start of the
    // data, and that is what accepted receives.
    trialDecode(trial, check);
  } catch (const E_RAISE&) {
    return false;
  }
  // Both the decoded size and its CRC-32 must match the stated values.
  if (check.size != size || check.crc.Value != crc32) return false;
  accepted = trial;
  return true;
}

}  // namespace vro
