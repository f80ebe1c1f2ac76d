// Passwords, tokens and generated secrets of the back office (libsodium).
//
// Passwords are kept only as Argon2id strings (salt and parameters inside);
// tokens are 32 random bytes handed out once as hexadecimal and stored only
// as their SHA-256 digest, so a copy of the database opens no account.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvo::verdano {

// The cost of one Argon2id hash: passes and memory in bytes.
struct PasswortKosten {
  unsigned long long ops = 2;
  std::size_t mem = 64ull << 20;
};

// Raises std::runtime_error when libsodium cannot start or a hash fails
// (out of memory for the given cost).
std::string passwort_hash(std::string_view passwort, const PasswortKosten& k);
// Whether the password matches the stored Argon2id string (constant time in
// the password; false for a malformed string).
bool passwort_passt(std::string_view hash, std::string_view passwort);
// A hash of a random password with the same cost, compared against for
// unknown names so that a login takes as long whether the name exists or not.
const std::string& blind_hash(const PasswortKosten& k);

// 32 random bytes as 64 lower-case hexadecimal digits.
std::string neues_token();
// SHA-256 of the token's text as 64 lower-case hexadecimal digits.
std::string token_digest(std::string_view token);
// A password of 20 characters from an alphabet without look-alikes
// (about 100 bits).
std::string neues_passwort();

}  // namespace kelvo::verdano
