// Digests and signatures of logic bundles (OpenSSL).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvo::bundle {

// Lower-case hexadecimal MD5 / SHA-256 digest of bytes.
std::string md5_hex(std::string_view daten);
std::string sha256_hex(std::string_view daten);

// Whether `signatur` (64 raw bytes) is a valid Ed25519 signature of `daten`
// under the public key given as 64 hexadecimal digits. False for any
// malformed key or signature.
bool ed25519_pruefen(std::string_view daten, std::string_view signatur,
                     std::string_view oeffentlich_hex);

// Signs `daten` with an Ed25519 private key given as its 32-byte seed in 64
// hexadecimal digits; none for a malformed key. (The bundle tool's side.)
std::optional<std::string> ed25519_signieren(std::string_view daten, std::string_view privat_hex);
// The public key (64 hex digits) of a private seed; none when malformed.
std::optional<std::string> ed25519_oeffentlich(std::string_view privat_hex);
// A fresh private seed (64 hex digits) from the system's random source.
std::string ed25519_neuer_schluessel();

}  // namespace kelvo::bundle
