/*
 * Reads the online genres into a map, then walks the catalogue rows, fills a missing family from
 * that map and derives the request fields before appending the entry. A DbFehler while reading the
 * online genres is reported and the list is built with those read so far; one from the catalogue
 * query reaches the caller.
 */
#include "engine/bibliothek.h"

#include <unordered_map>

#include "base/meldung.h"
#include "engine/energie.h"
#include "engine/vorschlag.h"
#include "keys/familie.h"
#include "keys/schluessel.h"
#include "store/db.h"

namespace kelvo::engine {

void leite_ab(BibEintrag& e) {
  const std::string artist_n = keys::norm_bibliothek(e.artist);
  e.nkey = artist_n + "|" + keys::norm_bibliothek(e.title);
  e.artist_n_laenge = static_cast<std::uint32_t>(artist_n.size());
  e.energie_genre = energie_aus_genre(e.genre);
  e.fam_nr = familien_nr(e.familie);
  // Has to follow nkey and artist_n_laenge, because title_n() is a view into nkey: a normalised
  // artist of 4 bytes puts the bar at offset 4 and the title at 5.
  e.title_h = static_cast<std::uint32_t>(std::hash<std::string_view>{}(e.title_n()));
}

std::optional<std::string> BibEintrag::camelot() const { return keys::camelot(keyidx); }

void vorbereite(Bibliothek& bib) {
  for (auto& e : bib) leite_ab(e);
}

Bibliothek lade_bibliothek(const std::string& db_pfad) {
  store::Db db = store::Db::lesen(db_pfad);
  std::unordered_map<std::string, std::string> online;
  try {
    auto st = db.prepare(
        "SELECT nkey, genre_online FROM online_info "
        "WHERE genre_online IS NOT NULL AND genre_online != ''");
    while (st.step()) online[st.text_oder_leer(0)] = st.text_oder_leer(1);
  } catch (const store::DbFehler& e) {
    // No online facts yet: families come from the catalogue alone.
    melde("Online-Genres uebersprungen", e.what());
  }
  Bibliothek bib;
  {
    auto n = db.prepare("SELECT COUNT(*) FROM dj_track_features WHERE bpm IS NOT NULL");
    if (n.step()) bib.reserve(static_cast<std::size_t>(n.ganz(0).value_or(0)));
  }
  auto st = db.prepare(
      "SELECT nkey, bpm, keyidx, artist, title, genre, familie FROM dj_track_features "
      "WHERE bpm IS NOT NULL");
  while (st.step()) {
    BibEintrag e;
    e.bpm = st.real(1).value_or(0);
    if (auto k = st.ganz(2)) e.keyidx = static_cast<int>(*k);
    e.artist = st.text_oder_leer(3);
    e.title = st.text_oder_leer(4);
    e.genre = st.text(5);
    e.familie = st.text(6);
    if (!e.familie || e.familie->empty()) {
      auto it = online.find(st.text_oder_leer(0));
      if (it != online.end()) {
        // The catalogue's own genre stays, even though the family then comes from the online one.
        if (!e.genre || e.genre->empty()) e.genre = it->second;
        e.familie = keys::familie_von(it->second);
      }
    }
    // Runs after the fill-in, as energie_genre and fam_nr are taken from genre and familie.
    leite_ab(e);
    bib.push_back(std::move(e));
  }
  return bib;
}

}  // namespace kelvo::engine
