/*
 * Computes digests and Ed25519 signatures through OpenSSL. Keys and digests cross the interface as
 * hexadecimal text, data and signatures as raw bytes. Signing and deriving the public key both
 * build their key object in privat(), so a malformed seed reaches them as a null key. Key and
 * context objects are held by unique_ptr with OpenSSL's own free functions, so the early returns
 * release them too.
 */
#include "base/signatur.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <vector>

#include "base/text.h"

namespace kelvo::bundle {
namespace {

std::string hex(const unsigned char* p, std::size_t n) {
  static const char* z = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    // The high half comes first: byte 0xAF gives "af".
    s.push_back(z[p[i] >> 4]);
    s.push_back(z[p[i] & 15]);
  }
  return s;
}

// None for an odd length or a character that is no hexadecimal digit. Empty text gives an empty
// vector, not none, so callers still have to check the length.
std::optional<std::vector<unsigned char>> unhex(std::string_view s) {
  if (s.size() % 2) return std::nullopt;
  std::vector<unsigned char> out;
  for (std::size_t i = 0; i < s.size(); i += 2) {
    int a = hexwert(s[i]), b = hexwert(s[i + 1]);
    if (a < 0 || b < 0) return std::nullopt;
    out.push_back(static_cast<unsigned char>(a * 16 + b));
  }
  return out;
}

std::string digest(const EVP_MD* md, std::string_view daten) {
  // Large enough for whichever digest OpenSSL offers; `n` receives the real length, 16 bytes for
  // MD5 and 32 for SHA-256, which become 32 and 64 digits.
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(daten.data(), daten.size(), out, &n, md, nullptr);
  return hex(out, n);
}

using Pkey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

Pkey privat(std::string_view privat_hex) {
  auto seed = unhex(privat_hex);
  // The call below reads 32 bytes from the pointer, so the length has to be settled first.
  if (!seed || seed->size() != 32) return Pkey(nullptr, EVP_PKEY_free);
  return Pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed->data(), 32),
              EVP_PKEY_free);
}

}  // namespace

std::string md5_hex(std::string_view daten) { return digest(EVP_md5(), daten); }
std::string sha256_hex(std::string_view daten) { return digest(EVP_sha256(), daten); }

bool ed25519_pruefen(std::string_view daten, std::string_view signatur,
                     std::string_view oeffentlich_hex) {
  auto roh = unhex(oeffentlich_hex);
  if (!roh || roh->size() != 32 || signatur.size() != 64) return false;
  Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, roh->data(), 32), EVP_PKEY_free);
  MdCtx ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!key || !ctx) return false;
  // Ed25519 does its own hashing: the digest argument must stay null, and the message goes in
  // whole with one call instead of in pieces.
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  // Only 1 means a valid signature; a failure may also be reported as a negative number, which a
  // plain truth test would take for success.
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signatur.data()),
                          signatur.size(), reinterpret_cast<const unsigned char*>(daten.data()),
                          daten.size()) == 1;
}

std::optional<std::string> ed25519_signieren(std::string_view daten, std::string_view privat_hex) {
  Pkey key = privat(privat_hex);
  MdCtx ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!key || !ctx) return std::nullopt;
  if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return std::nullopt;
  unsigned char sig[64];
  // Goes in as the size of the buffer and comes back as the number of bytes written.
  std::size_t n = sizeof sig;
  if (EVP_DigestSign(ctx.get(), sig, &n, reinterpret_cast<const unsigned char*>(daten.data()),
                     daten.size()) != 1)
    return std::nullopt;
  return std::string(reinterpret_cast<char*>(sig), n);
}

std::optional<std::string> ed25519_oeffentlich(std::string_view privat_hex) {
  Pkey key = privat(privat_hex);
  if (!key) return std::nullopt;
  unsigned char pub[32];
  std::size_t n = sizeof pub;
  if (EVP_PKEY_get_raw_public_key(key.get(), pub, &n) != 1) return std::nullopt;
  return hex(pub, n);
}

std::string ed25519_neuer_schluessel() {
  unsigned char seed[32];
  RAND_bytes(seed, sizeof seed);
  return hex(seed, sizeof seed);
}

}  // namespace kelvo::bundle
