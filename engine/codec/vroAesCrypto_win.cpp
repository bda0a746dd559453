// The primitives from Windows CNG (bcrypt.dll). Algorithm providers are opened per object:
// they are cheap next to the work done with them, and nothing is shared between threads.
#include <windows.h>
#include <bcrypt.h>

#include <vector>

#include "engine/codec/vroAesCrypto.h"
#include "engine/core/vroError.h"

namespace vro {
namespace {

// NTSTATUS success and informational codes are non-negative; warnings and errors are negative.
inline bool Ok(NTSTATUS s) { return s >= 0; }

void Check(NTSTATUS s, const char* what) {
  // The name of the failing function goes with the error.
  if (!Ok(s)) throw E_RAISE(E_CRYPTO, what);
}

// An algorithm provider closed on scope exit.
struct Provider {
  BCRYPT_ALG_HANDLE h = nullptr;
  Provider(LPCWSTR alg, ULONG flags) {
    Check(BCryptOpenAlgorithmProvider(&h, alg, nullptr, flags), "BCryptOpenAlgorithmProvider");
  }
  ~Provider() {
    if (h) BCryptCloseAlgorithmProvider(h, 0);
  }
  Provider(const Provider&) = delete;
  Provider& operator=(const Provider&) = delete;
};

}  // namespace

void WipeBytes(void* p, size_t n) { SecureZeroMemory(p, n); }

void Pbkdf2HmacSha1(std::string_view password, const uint8_t* salt, size_t saltLen,
                    uint32_t iterations, uint8_t* out, size_t outLen) {
  if (iterations == 0 || outLen == 0) throw E_RAISE(E_CRYPTO);
  // The HMAC flag makes the SHA-1 provider usable as PBKDF2's pseudo-random function.
  Provider prf(BCRYPT_SHA1_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG);
  // CNG takes non-const buffers it does not change.
  std::vector<uint8_t> pw(password.begin(), password.end());
  std::vector<uint8_t> s(salt, salt + saltLen);
  // Empty buffers are passed as null pointers with length 0 rather than as data() of an empty
  // vector.
  const NTSTATUS st = BCryptDeriveKeyPBKDF2(prf.h, pw.empty() ? nullptr : pw.data(),
                                            static_cast<ULONG>(pw.size()),
                                            s.empty() ? nullptr : s.data(), static_cast<ULONG>(s.size()),
                                            iterations, out, static_cast<ULONG>(outLen), 0);
  // The password copy is wiped before Check, so it is cleared on failure as well as on success.
  if (!pw.empty()) WipeBytes(pw.data(), pw.size());
  Check(st, "BCryptDeriveKeyPBKDF2");
}

struct TAesEncryptor::Impl {
  // Declared before key: the body of ~Impl destroys the key first, and the provider is closed
  // afterwards when this member is destroyed.
  Provider alg{BCRYPT_AES_ALGORITHM, 0};
  BCRYPT_KEY_HANDLE key = nullptr;
  ~Impl() {
    if (key) BCryptDestroyKey(key);
  }
};

TAesEncryptor::TAesEncryptor(const uint8_t* key, size_t keyLen) : impl_(std::make_unique<Impl>()) {
  // The length is checked here, before any CNG call uses it.
  if (keyLen != 16 && keyLen != 24 && keyLen != 32) throw E_RAISE(E_CRYPTO);
  // Counter mode is built on the bare block function: electronic codebook.
  Check(BCryptSetProperty(impl_->alg.h, BCRYPT_CHAINING_MODE,
                          reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_ECB)),
                          sizeof(BCRYPT_CHAIN_MODE_ECB), 0),
        "BCryptSetProperty");
  // CNG takes a non-const key buffer; the copy is wiped before the status is checked.
  std::vector<uint8_t> k(key, key + keyLen);
  const NTSTATUS st = BCryptGenerateSymmetricKey(impl_->alg.h, &impl_->key, nullptr, 0, k.data(),
                                                 static_cast<ULONG>(k.size()), 0);
  WipeBytes(k.data(), k.size());
  Check(st, "BCryptGenerateSymmetricKey");
}

// Impl's members release the key and the provider.
TAesEncryptor::~TAesEncryptor() = default;

void TAesEncryptor::EncryptBlocks(const uint8_t* in, uint8_t* out, size_t blocks) {
  // ECB with no padding flag, so n must be a whole number of blocks, and no IV is passed.
  const ULONG n = static_cast<ULONG>(blocks * kAesBlockSize);
  ULONG done = 0;
  Check(BCryptEncrypt(impl_->key, const_cast<PUCHAR>(in), n, nullptr, nullptr, 0, out, n, &done, 0),
        "BCryptEncrypt");
  // A short output counts as failure even when the status is success.
  if (done != n) throw E_RAISE(E_CRYPTO, "BCryptEncrypt");
}

struct THmacSha1::Impl {
  Provider alg{BCRYPT_SHA1_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG};
  BCRYPT_HASH_HANDLE hash = nullptr;
  ~Impl() {
    if (hash) BCryptDestroyHash(hash);
  }
};

THmacSha1::THmacSha1(const uint8_t* key, size_t keyLen) : impl_(std::make_unique<Impl>()) {
  std::vector<uint8_t> k(key, key + keyLen);
  // The key goes to BCryptCreateHash, which makes it an HMAC because the provider was opened with
  // the HMAC flag.
  const NTSTATUS st = BCryptCreateHash(impl_->alg.h, &impl_->hash, nullptr, 0, k.empty() ? nullptr : k.data(),
                                       static_cast<ULONG>(k.size()), 0);
  if (!k.empty()) WipeBytes(k.data(), k.size());
  Check(st, "BCryptCreateHash");
}

THmacSha1::~THmacSha1() = default;

void THmacSha1::Update(const uint8_t* data, size_t n) {
  // One call takes at most 4 GB.
  while (n) {
    // Each call takes at most 0x40000000 bytes, which fits a ULONG; 3 GiB plus 5 bytes takes four
    // calls.
    const ULONG k = n > 0x40000000u ? 0x40000000u : static_cast<ULONG>(n);
    Check(BCryptHashData(impl_->hash, const_cast<PUCHAR>(data), k, 0), "BCryptHashData");
    data += k;
    n -= k;
  }
}

std::array<uint8_t, kSha1Size> THmacSha1::Final() {
  std::array<uint8_t, kSha1Size> d{};
  // After BCryptFinishHash the hash object takes no more data, which is why Final leaves the
  // object spent.
  Check(BCryptFinishHash(impl_->hash, d.data(), static_cast<ULONG>(d.size()), 0), "BCryptFinishHash");
  return d;
}

}  // namespace vro
