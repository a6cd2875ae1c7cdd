/*
 * Checks an RSA PKCS#1 v1.5 SHA-256 signature over a labelled script digest using OpenSSL.
 * DecodeHex turns the signature and modulus text into bytes, PublicKey builds an EVP_PKEY from the
 * modulus and the fixed exponent through a parameter builder, and VerifyShellSignature checks the
 * signature over ShellSignatureMessage. Each OpenSSL object is held by a unique_ptr with its
 * matching free function, so every early return releases whatever was made so far.
 */
#include "suite/outbound/update_signature.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <memory>
#include <vector>

#include "suite/outbound/service_urls.h"

namespace hrp {
namespace {

constexpr size_t kModulusBits = 2048;
// 512 digits are 256 bytes, the size of a signature under a 2048-bit modulus.
constexpr size_t kSignatureHexDigits = 512;
constexpr unsigned long kPublicExponent = 65537;

// Lets unique_ptr call a C free function through a stateless type, so each handle stays one
// pointer wide.
template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using BignumPtr = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;
using ParamBuildPtr = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using ParamsPtr = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM, OSSL_PARAM_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Any other byte, including blanks and signs, gives -1, which makes DecodeHex refuse the whole
  // string.
  return -1;
}

// Decodes an even number of hexadecimal digits; false for anything else.
bool DecodeHex(const std::string& hex, std::vector<unsigned char>& bytes) {
  // Empty input is refused, so a blank modulus never yields a key.
  if (hex.empty() || hex.size() % 2 != 0) return false;
  bytes.clear();
  bytes.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    int high = HexValue(hex[i]);
    int low = HexValue(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    // For example, "a7" gives 10 * 16 + 7 = 167.
    bytes.push_back(static_cast<unsigned char>(high * 16 + low));
  }
  return true;
}

// The vendor's public key from its modulus; nothing unless the modulus is exactly 2048 bits.
PkeyPtr PublicKey(const std::string& modulus_hex) {
  std::vector<unsigned char> modulus;
  if (!DecodeHex(modulus_hex, modulus)) return nullptr;
  BignumPtr n(BN_bin2bn(modulus.data(), static_cast<int>(modulus.size()), nullptr));
  BignumPtr e(BN_new());
  // BN_num_bits counts significant bits only, so leading zero bytes are tolerated, but a modulus
  // whose top bit is clear or that is longer than 2048 bits is refused.
  if (!n || !e || BN_num_bits(n.get()) != static_cast<int>(kModulusBits) ||
      !BN_set_word(e.get(), kPublicExponent))
    return nullptr;
  ParamBuildPtr build(OSSL_PARAM_BLD_new());
  if (!build || !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) ||
      !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, e.get()))
    return nullptr;
  ParamsPtr params(OSSL_PARAM_BLD_to_param(build.get()));
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0) return nullptr;
  EVP_PKEY* key = nullptr;
  // EVP_PKEY_fromdata allocates the key; it is wrapped for ownership only once it succeeds.
  if (EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0) return nullptr;
  return PkeyPtr(key);
}

}  // namespace

std::string ShellSignatureMessage(const std::string& sha256_hex) {
  return std::string(kShellSignatureLabel) + sha256_hex;
}

bool VerifyShellSignature(const std::string& sha256_hex, const std::string& signature_hex,
                          const std::string& modulus_hex) {
  // The length is checked before decoding, so a short or long signature never reaches OpenSSL.
  if (signature_hex.size() != kSignatureHexDigits) return false;
  std::vector<unsigned char> signature;
  if (!DecodeHex(signature_hex, signature)) return false;
  PkeyPtr key = PublicKey(modulus_hex);
  MdCtxPtr md(EVP_MD_CTX_new());
  if (!key || !md) return false;
  EVP_PKEY_CTX* pctx = nullptr;  // owned by md
  // Padding is set on the context that EVP_DigestVerifyInit made inside md, which is why it must
  // come after the init.
  if (EVP_DigestVerifyInit(md.get(), &pctx, EVP_sha256(), nullptr, key.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) <= 0)
    return false;
  const std::string message = ShellSignatureMessage(sha256_hex);
  // Only 1 counts as valid; 0 means a mismatch and a negative value an error, and both give false.
  return EVP_DigestVerify(md.get(), signature.data(), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

bool VerifyShellSignature(const std::string& sha256_hex, const std::string& signature_hex) {
  // The modulus is read from the environment afresh on each call.
  return VerifyShellSignature(sha256_hex, signature_hex, UpdateKeyModulusHex());
}

}  // namespace hrp
