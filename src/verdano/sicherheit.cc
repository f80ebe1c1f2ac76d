/*
 * Wraps libsodium's password hashing, random generator and SHA-256, writing raw bytes as
 * hexadecimal text. Functions that call the library check its start first; blind_hash gets there
 * through neues_token and passwort_hash. Two statics outlive a call: the result of that start and
 * the one blind hash.
 */
#include "verdano/sicherheit.h"

#include <sodium.h>

#include <mutex>
#include <stdexcept>

namespace kelvo::verdano {
namespace {

void bereit() {
  // Runs once even when threads race; later calls only test the kept result. A return of 1 means
  // already started, so only negative values fail.
  static const int ergebnis = sodium_init();
  if (ergebnis < 0) throw std::runtime_error("libsodium startet nicht");
}

std::string hex(const unsigned char* p, std::size_t n) {
  // One place more for the NUL that sodium_bin2hex writes: 32 bytes need 65 characters, 64 after
  // pop_back.
  std::string s(n * 2 + 1, '\0');
  sodium_bin2hex(s.data(), s.size(), p, n);
  s.pop_back();
  return s;
}

}  // namespace

std::string passwort_hash(std::string_view passwort, const PasswortKosten& k) {
  bereit();
  char aus[crypto_pwhash_argon2id_STRBYTES];
  if (crypto_pwhash_argon2id_str(aus, passwort.data(), passwort.size(), k.ops, k.mem) != 0)
    throw std::runtime_error("Passwort-Hash fehlgeschlagen (zu wenig Speicher?)");
  return aus;
}

bool passwort_passt(std::string_view hash, std::string_view passwort) {
  bereit();
  // The stored string must be NUL-terminated and hold no NUL of its own.
  if (hash.empty() || hash.size() >= crypto_pwhash_argon2id_STRBYTES ||
      hash.find('\0') != std::string_view::npos)
    return false;
  const std::string h(hash);
  return crypto_pwhash_argon2id_str_verify(h.c_str(), passwort.data(), passwort.size()) == 0;
}

const std::string& blind_hash(const PasswortKosten& k) {
  static std::once_flag einmal;
  static std::string hash;
  // Only the first successful call's k sets the cost; if hashing throws, the next call tries
  // again.
  std::call_once(einmal, [&] { hash = passwort_hash(neues_token(), k); });
  return hash;
}

std::string neues_token() {
  bereit();
  unsigned char b[32];
  randombytes_buf(b, sizeof b);
  return hex(b, sizeof b);
}

std::string token_digest(std::string_view token) {
  bereit();
  unsigned char d[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(token.data()), token.size());
  return hex(d, sizeof d);
}

std::string neues_passwort() {
  bereit();
  static constexpr std::string_view zeichen = "abcdefghjkmnpqrstuvwxyzACDEFGHJKLMNPQRTUVWXY2345679";
  std::string s;
  // randombytes_uniform avoids the bias of a plain remainder by 51.
  for (int i = 0; i < 20; ++i)
    s.push_back(zeichen[randombytes_uniform(static_cast<std::uint32_t>(zeichen.size()))]);
  return s;
}

}  // namespace kelvo::verdano
