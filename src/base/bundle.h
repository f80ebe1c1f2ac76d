// Logic bundles: ZIP archives of the service library and its pages, signed.
//
// A bundle carries MANIFEST — one line "<sha256>  <name>" for every other
// member, names relative with "/" — and MANIFEST.sig, the detached Ed25519
// signature of MANIFEST's bytes. Its member VERSION holds its version number
// ("0.1.7"); listed in MANIFEST like every member, it is signed with it. The digest that the back
// office announces only proves the archive is the one announced; the signature proves who made it,
// and is checked before anything of the bundle is loaded.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvo::bundle {

// The project's public bundle key (64 hex digits). Bundles are signed with its
// private half, which never leaves the release machine; the app's
// KELVO_CODE_KEY and the back office's key setting replace it.
inline constexpr const char* EINGEBAUTER_SCHLUESSEL =
    "284fd1a63384deb0941d5cb6e08f2fcfad83d65560c8eb9071983397eccca30c";

inline constexpr const char* MANIFEST = "MANIFEST";
inline constexpr const char* MANIFEST_SIG = "MANIFEST.sig";
inline constexpr const char* VERSION = "VERSION";

// The version number a bundle folder names in VERSION (trimmed), or the
// empty text when it has none. To be trusted only after manifest_gueltig.
std::string version_von(const std::string& ordner);

// Whether version `a` is newer than `b`: dotted numbers compared part by
// part ("0.10" after "0.9"; a missing part counts as 0). A text that is no
// such number ("", "1.x") is older than every version and newer than none.
bool neuer_als(std::string_view a, std::string_view b);

// A member name made safe to unpack: backslashes as "/", a drive letter and
// leading slashes dropped, "." and ".." steps dropped. None when nothing is
// left (or for a folder entry).
std::optional<std::string> sicherer_name(std::string_view name);

// Unpacks a ZIP archive (its bytes) into `ziel`, every member kept inside it.
// Raises std::runtime_error for data that is no ZIP archive, an archive that
// unpacks to more than 512 MiB, or a write error.
void entpacke(std::string_view archiv, const std::string& ziel);

// Whether the folder's MANIFEST is signed by the key (64 hex digits) and
// lists exactly the folder's other files with their digests.
bool manifest_gueltig(const std::string& ordner, std::string_view oeffentlich_hex);

// Writes VERSION (`version`, dotted numbers), MANIFEST and MANIFEST.sig for
// every file below `ordner` and packs the folder into a ZIP archive at
// `ziel`. Raises on errors, also for a version that is no dotted number.
// (Bundle tool.)
void packe_signiert(const std::string& ordner, std::string_view privat_hex, const std::string& ziel,
                    std::string_view version);

}  // namespace kelvo::bundle
