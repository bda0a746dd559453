// The primitives from Debian's nettle.
#include <nettle/aes.h>
#include <nettle/hmac.h>
#include <nettle/pbkdf2.h>

#include "engine/codec/vroAesCrypto.h"
#include "engine/core/vroError.h"

namespace vro {

void WipeBytes(void* p, size_t n) {
  // Writes through a volatile pointer, so the compiler cannot drop the stores as dead.
  volatile uint8_t* b = static_cast<volatile uint8_t*>(p);
  while (n--) *b++ = 0;
}

void Pbkdf2HmacSha1(std::string_view password, const uint8_t* salt, size_t saltLen,
                    uint32_t iterations, uint8_t* out, size_t outLen) {
  // Zero iterations or an empty output are rejected before nettle is called.
  if (iterations == 0 || outLen == 0) throw E_RAISE(E_CRYPTO);
  pbkdf2_hmac_sha1(password.size(), reinterpret_cast<const uint8_t*>(password.data()), iterations,
                   saltLen, salt, outLen, out);
}

struct TAesEncryptor::Impl {
  size_t keyLen = 0;
  // Only one context is live at a time; keyLen says which.
  union {
    aes128_ctx a128;
    aes192_ctx a192;
    aes256_ctx a256;
  } ctx;
};

TAesEncryptor::TAesEncryptor(const uint8_t* key, size_t keyLen) : impl_(std::make_unique<Impl>()) {
  impl_->keyLen = keyLen;
  switch (keyLen) {
    case 16: aes128_set_encrypt_key(&impl_->ctx.a128, key); break;
    case 24: aes192_set_encrypt_key(&impl_->ctx.a192, key); break;
    case 32: aes256_set_encrypt_key(&impl_->ctx.a256, key); break;
    default: throw E_RAISE(E_CRYPTO);
  }
}

// Wipes the expanded key schedule held in the context.
TAesEncryptor::~TAesEncryptor() { WipeBytes(&impl_->ctx, sizeof impl_->ctx); }

void TAesEncryptor::EncryptBlocks(const uint8_t* in, uint8_t* out, size_t blocks) {
  const size_t n = blocks * kAesBlockSize;
  // keyLen is 16, 24 or 32, because the constructor throws for any other length, so the default
  // case is AES-256.
  switch (impl_->keyLen) {
    // nettle takes the byte count first and the destination before the source.
    case 16: aes128_encrypt(&impl_->ctx.a128, n, out, in); break;
    case 24: aes192_encrypt(&impl_->ctx.a192, n, out, in); break;
    default: aes256_encrypt(&impl_->ctx.a256, n, out, in); break;
  }
}

struct THmacSha1::Impl {
  hmac_sha1_ctx ctx;
};

THmacSha1::THmacSha1(const uint8_t* key, size_t keyLen) : impl_(std::make_unique<Impl>()) {
  hmac_sha1_set_key(&impl_->ctx, keyLen, key);
}

// The HMAC context holds key-derived state, so it is wiped as well.
THmacSha1::~THmacSha1() { WipeBytes(&impl_->ctx, sizeof impl_->ctx); }

void THmacSha1::Update(const uint8_t* data, size_t n) { hmac_sha1_update(&impl_->ctx, n, data); }

std::array<uint8_t, kSha1Size> THmacSha1::Final() {
  std::array<uint8_t, kSha1Size> d{};
  // Writes the full 20-byte SHA-1 code.
  hmac_sha1_digest(&impl_->ctx, d.size(), d.data());
  return d;
}

}  // namespace vro
