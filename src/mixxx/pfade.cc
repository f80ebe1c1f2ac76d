/*
 * Builds both path maps from one shared walk over the library joined with its file locations.
 * `fuer_orte` passes on each usable row in id order, and that order decides between rows with
 * equal keys: pfad_map keeps the first whose file exists, pfad_zu_namen the last.
 */
#include "mixxx/pfade.h"

#include <filesystem>
#include <system_error>

#include "keys/schluessel.h"
#include "mixxx/verbindung.h"

namespace kelvo::mixxx {
namespace {

// Calls `je_titel(path, artist, title)` for every title with a title and a
// non-empty location, by library id.
template <class F>
void fuer_orte(const std::string& pfad, F je_titel) {
  store::Db db = verbindung(pfad, BUSY_LESEN);
  const auto tl = spalten(db, "track_locations");
  // Returns before the query is prepared, as it would fail on a missing table or column; the
  // caller's map then stays empty.
  if (!tl.count("id") || !tl.count("location") || !spalten(db, "library").count("location")) return;
  auto st = db.prepare(
      "SELECT l.artist, l.title, tl.location FROM library l "
      "JOIN track_locations tl ON tl.id = l.location ORDER BY l.id");
  while (st.step()) {
    std::string title = st.text_oder_leer(1), ort = st.text_oder_leer(2);
    if (title.empty() || ort.empty()) continue;
    je_titel(std::move(ort), st.text_oder_leer(0), std::move(title));
  }
}

}  // namespace

std::string pfad_klein(std::string_view pfad) { return keys::klein(pfad); }

std::unordered_map<std::string, std::string> pfad_map(const std::string& pfad) {
  std::unordered_map<std::string, std::string> karte;
  fuer_orte(pfad, [&](std::string datei, const std::string& artist, const std::string& title) {
    std::string nk = keys::nkey(artist, title);
    // Skips the disk check once a file is known for the key. A missing file stores nothing, so a
    // later title with the same key still gets its turn.
    if (karte.count(nk)) return;
    // With an error code, exists() reports a path it cannot check as false instead of throwing and
    // ending the walk.
    std::error_code ec;
    if (std::filesystem::exists(datei, ec)) karte.emplace(std::move(nk), std::move(datei));
  });
  return karte;
}

std::unordered_map<std::string, std::pair<std::string, std::string>> pfad_zu_namen(
    const std::string& pfad) {
  std::unordered_map<std::string, std::pair<std::string, std::string>> karte;
  fuer_orte(pfad, [&](std::string datei, std::string artist, std::string title) {
    karte.insert_or_assign(pfad_klein(datei), std::pair(std::move(artist), std::move(title)));
  });
  return karte;
}

}  // namespace kelvo::mixxx
