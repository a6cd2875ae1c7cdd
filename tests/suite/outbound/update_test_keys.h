// A vendor signing key made by the tests themselves: a 2048-bit RSA key pair generated once per
// test program, its modulus as the hexadecimal text QUELVO_UPDATE_KEY_MODULUS takes, and
// PKCS #1 v1.5 SHA-256 signatures as the 512 hexadecimal digits the manifest carries.
#pragma once

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace hrp::testing {

class TestSigningKey {
 public:
  TestSigningKey() : key_(EVP_RSA_gen(2048), EVP_PKEY_free) {
    if (!key_) throw std::runtime_error("could not generate the test key");
  }

  // A process-wide key: generating one takes a moment.
  static const TestSigningKey& Shared() {
    static const TestSigningKey key;
    return key;
  }

  std::string ModulusHex() const {
    BIGNUM* n = nullptr;
    if (!EVP_PKEY_get_bn_param(key_.get(), OSSL_PKEY_PARAM_RSA_N, &n))
      throw std::runtime_error("no modulus");
    char* hex = BN_bn2hex(n);
    std::string text(hex);
    OPENSSL_free(hex);
    BN_free(n);
    return text;
  }

  std::string SignHex(const std::string& message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_PKEY_CTX* pctx = nullptr;
    size_t size = 0;
    if (EVP_DigestSignInit(ctx.get(), &pctx, EVP_sha256(), nullptr, key_.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) <= 0 ||
        EVP_DigestSign(ctx.get(), nullptr, &size,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) <= 0)
      throw std::runtime_error("could not sign");
    std::vector<unsigned char> signature(size);
    if (EVP_DigestSign(ctx.get(), signature.data(), &size,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) <= 0)
      throw std::runtime_error("could not sign");
    static const char* kDigits = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < size; ++i) {
      hex += kDigits[signature[i] >> 4];
      hex += kDigits[signature[i] & 15];
    }
    return hex;
  }

 private:
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};

}  // namespace hrp::testing
