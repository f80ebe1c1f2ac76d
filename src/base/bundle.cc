/*
 * Packs a folder into a signed ZIP archive and, on the receiving end, unpacks such an archive,
 * checks it and compares version numbers. Packing runs from file digests to the manifest text to
 * its signature; checking walks the same chain back, from the signature to the digests. The
 * functions share nothing but the folder on disk. Unpacking looks at no signature, so a caller has
 * to run manifest_gueltig on the unpacked folder before relying on its content or on version_von.
 */
#include "base/bundle.h"

#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "base/signatur.h"
#include "base/text.h"

namespace fs = std::filesystem;

namespace kelvo::bundle {
namespace {

// Limit for the sum over all unpacked members, not for each one: 512 << 20 is 536870912 bytes.
constexpr zip_uint64_t MAX_ENTPACKT = 512ull << 20;

std::string lies(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("nicht lesbar: " + p.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every regular file below `ordner`, as relative names with "/".
std::map<std::string, fs::path> dateien(const std::string& ordner) {
  std::map<std::string, fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(ordner)) {
    if (!e.is_regular_file()) continue;
    out[fs::relative(e.path(), ordner).generic_string()] = e.path();
  }
  return out;
}

}  // namespace

// Steps are dropped, not resolved: "C:\a\..\b.txt" becomes "/a/../b.txt" and then "a/b.txt", not
// "b.txt". Without any ".." or leading slash the result stays below the folder it is appended to.
std::optional<std::string> sicherer_name(std::string_view name) {
  std::string s(name);
  std::replace(s.begin(), s.end(), '\\', '/');
  if (s.size() >= 2 && s[1] == ':' && std::isalpha(static_cast<unsigned char>(s[0]))) s.erase(0, 2);
  // Has to come before the split: getline yields no empty last part, so "a/" would otherwise pass
  // as a file named "a".
  if (!s.empty() && s.back() == '/') return std::nullopt;  // a folder entry
  std::vector<std::string> teile;
  std::stringstream ss(s);
  std::string teil;
  while (std::getline(ss, teil, '/')) {
    if (teil.empty() || teil == "." || teil == "..") continue;
    teile.push_back(teil);
  }
  if (teile.empty()) return std::nullopt;
  std::string out;
  for (const auto& t : teile) out += (out.empty() ? "" : "/") + t;
  return out;
}

void entpacke(std::string_view archiv, const std::string& ziel) {
  zip_error_t fehler;
  zip_error_init(&fehler);
  // The 0 leaves the buffer with the caller: libzip reads from `archiv` directly, so its bytes
  // must outlive the archive handle.
  zip_source_t* quelle = zip_source_buffer_create(archiv.data(), archiv.size(), 0, &fehler);
  if (!quelle) throw std::runtime_error("ZIP-Quelle nicht anlegbar");
  // On success the archive owns the source, so it is freed by hand only when opening fails.
  zip_t* z = zip_open_from_source(quelle, ZIP_RDONLY | ZIP_CHECKCONS, &fehler);
  if (!z) {
    zip_source_free(quelle);
    std::string text = zip_error_strerror(&fehler);
    zip_error_fini(&fehler);
    throw std::runtime_error("kein ZIP-Archiv: " + text);
  }
  // Discarding closes the archive without writing, on the normal way out as well as on each throw
  // below. Members already written to `ziel` stay there after a throw.
  std::unique_ptr<zip_t, decltype(&zip_discard)> guard(z, zip_discard);
  zip_int64_t n = zip_get_num_entries(z, 0);
  zip_uint64_t summe = 0;
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) != 0)
      throw std::runtime_error("ZIP-Eintrag nicht lesbar");
    auto name = sicherer_name(st.name ? st.name : "");
    if (!name) continue;
    // The declared size is counted before the member is opened, so the member that crosses the
    // limit is not written at all.
    summe += st.size;
    if (summe > MAX_ENTPACKT) throw std::runtime_error("Archiv zu gross");
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> f(
        zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0), zip_fclose);
    if (!f) throw std::runtime_error("ZIP-Eintrag nicht lesbar: " + *name);
    fs::path pfad = fs::path(ziel) / *name;
    fs::create_directories(pfad.parent_path());
    std::ofstream out(pfad, std::ios::binary | std::ios::trunc);
    char buf[65536];
    zip_uint64_t gelesen = 0;
    while (true) {
      zip_int64_t k = zip_fread(f.get(), buf, sizeof buf);
      if (k < 0) throw std::runtime_error("ZIP-Eintrag beschaedigt: " + *name);
      if (k == 0) break;
      gelesen += static_cast<zip_uint64_t>(k);
      // Holds the member to the size that was counted above; otherwise a small declared size could
      // unpack to far more than the limit.
      if (gelesen > st.size) throw std::runtime_error("ZIP-Eintrag groesser als angegeben");
      out.write(buf, k);
    }
    if (!out) throw std::runtime_error("Schreibfehler: " + pfad.string());
  }
}

bool manifest_gueltig(const std::string& ordner, std::string_view oeffentlich_hex) {
  try {
    const fs::path m = fs::path(ordner) / MANIFEST, sig = fs::path(ordner) / MANIFEST_SIG;
    if (!fs::is_regular_file(m) || !fs::is_regular_file(sig)) return false;
    const std::string text = lies(m);
    // The signature covers the raw bytes of MANIFEST, so it is checked before any line is parsed.
    if (!ed25519_pruefen(text, lies(sig), oeffentlich_hex)) return false;
    std::map<std::string, std::string> gelistet;
    std::istringstream zeilen(text);
    std::string zeile;
    while (std::getline(zeilen, zeile)) {
      if (zeile.empty()) continue;
      auto trenn = zeile.find("  ");
      // The first double space must follow exactly 64 digest characters; the name then starts at
      // 66 and may itself contain double spaces.
      if (trenn != 64) return false;
      gelistet[zeile.substr(66)] = zeile.substr(0, 64);
    }
    auto da = dateien(ordner);
    // Neither file can be listed: MANIFEST would need its own digest, and the signature is made
    // after it.
    da.erase(MANIFEST);
    da.erase(MANIFEST_SIG);
    // Equal counts, together with the lookup of each file below, make the two sets of names
    // identical: an extra file fails there, a missing one here.
    if (da.size() != gelistet.size()) return false;
    for (const auto& [name, pfad] : da) {
      auto it = gelistet.find(name);
      if (it == gelistet.end() || sha256_hex(lies(pfad)) != it->second) return false;
    }
    return true;
  } catch (const std::exception&) {
    // A file that cannot be read counts as an invalid bundle instead of raising.
    return false;
  }
}

namespace {

// The parts of a dotted version number; none for anything else.
std::optional<std::vector<unsigned long>> teile(std::string_view v) {
  std::vector<unsigned long> out;
  if (v.empty() || v.size() > 64) return std::nullopt;
  std::size_t i = 0;
  while (true) {
    std::size_t j = i;
    while (j < v.size() && v[j] >= '0' && v[j] <= '9') ++j;
    // An empty part ("1..2", "1.") is refused. At most 9 digits keep the value at 999999999 or
    // below, so stoul cannot overflow even with a 32-bit long.
    if (j == i || j - i > 9) return std::nullopt;
    out.push_back(std::stoul(std::string(v.substr(i, j - i))));
    if (j == v.size()) return out;
    if (v[j] != '.') return std::nullopt;
    i = j + 1;
  }
}

}  // namespace

std::string version_von(const std::string& ordner) {
  const fs::path p = fs::path(ordner) / VERSION;
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return "";
  return trim(lies(p));
}

bool neuer_als(std::string_view a, std::string_view b) {
  const auto ta = teile(a);
  // `a` is tested first, so two texts that are no version numbers give false.
  if (!ta) return false;
  const auto tb = teile(b);
  if (!tb) return true;
  for (std::size_t i = 0; i < std::max(ta->size(), tb->size()); ++i) {
    // "0.10" against "0.9" is decided at the second part, 10 > 9; "1.0" against "1" compares 0
    // with 0 and neither is newer.
    const unsigned long x = i < ta->size() ? (*ta)[i] : 0, y = i < tb->size() ? (*tb)[i] : 0;
    if (x != y) return x > y;
  }
  return false;
}

void packe_signiert(const std::string& ordner, std::string_view privat_hex, const std::string& ziel,
                    std::string_view version) {
  // Checked before the first write, so a bad version leaves the folder untouched.
  if (!teile(version))
    throw std::runtime_error("Bundle-Version ist keine Versionsnummer: " + std::string(version));
  // Must precede the listing, so that VERSION gets its digest line. The temporary stream closes at
  // the end of the statement, so the content is on file before it is hashed.
  std::ofstream(fs::path(ordner) / VERSION, std::ios::binary) << version << "\n";
  auto da = dateien(ordner);
  da.erase(MANIFEST);
  da.erase(MANIFEST_SIG);
  std::string text;
  // The map iterates sorted by name, so the same files always give the same manifest text.
  for (const auto& [name, pfad] : da) text += sha256_hex(lies(pfad)) + "  " + name + "\n";
  auto sig = ed25519_signieren(text, privat_hex);
  if (!sig) throw std::runtime_error("ungueltiger privater Schluessel");
  // Binary mode keeps the bytes equal to those signed.
  std::ofstream(fs::path(ordner) / MANIFEST, std::ios::binary) << text;
  std::ofstream(fs::path(ordner) / MANIFEST_SIG, std::ios::binary) << *sig;
  // Back into the list for packing only; the manifest text is already fixed without them.
  da[MANIFEST] = fs::path(ordner) / MANIFEST;
  da[MANIFEST_SIG] = fs::path(ordner) / MANIFEST_SIG;

  // ZIP_EXCL refuses an existing file, so an older archive has to go first; a missing one is no
  // error.
  fs::remove(ziel);
  int err = 0;
  zip_t* z = zip_open(ziel.c_str(), ZIP_CREATE | ZIP_EXCL, &err);
  if (!z) throw std::runtime_error("Archiv nicht anlegbar: " + ziel);
  for (const auto& [name, pfad] : da) {
    // libzip reads the file only in zip_close, so the folder must stay unchanged until then; -1
    // means up to the end of the file.
    zip_source_t* s = zip_source_file(z, pfad.c_str(), 0, -1);
    if (!s || zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8) < 0) {
      // The archive takes over the source only when adding succeeds.
      if (s) zip_source_free(s);
      zip_discard(z);
      throw std::runtime_error("Archiv-Eintrag nicht anlegbar: " + name);
    }
  }
  // The archive is written here; after a failure the handle is still open and must be discarded.
  if (zip_close(z) != 0) {
    zip_discard(z);
    throw std::runtime_error("Archiv nicht schreibbar: " + ziel);
  }
}

}  // namespace kelvo::bundle
