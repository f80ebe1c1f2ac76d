/*
 * Stores the tags confirmed for a djay playlist and feeds them into each harvest. lerne_vorlage
 * writes the template, reads djay's data and starts tag_fabrik, which calls back into
 * vorlagen_anwenden; that reads all templates from the database and adds their weight to the
 * aggregate. The template therefore has to be stored, and its connection closed, before the
 * harvest starts. djay_playlists stands apart and supplies the choice of playlists with the tags
 * guessed from their names.
 */
#include "tags/vorlagen.h"

#include <algorithm>
#include <ostream>
#include <unordered_map>

#include "base/json.h"
#include "base/text.h"
#include "base/zeit.h"
#include "djay/programm.h"
#include "keys/schluessel.h"
#include "store/db.h"
#include "store/schema.h"

namespace kelvo::tags {
namespace {

// Keeps duplicates, which is enough for the lists of tags_aus_name, as these are distinct already.
std::vector<std::string> sortiert(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// A stored tag list: ["afro", "naija"], ", " between members, non-ASCII
// characters as they are.
std::string json_liste(const std::vector<std::string>& tags) {
  std::string s = "[";
  for (std::size_t i = 0; i < tags.size(); ++i) {
    if (i) s += ", ";
    s += json_text(Json(tags[i]));
  }
  return s + "]";
}

// A stored tag list read back, duplicates dropped, order kept. A column that
// is NULL, empty or not a JSON list of texts counts as no tags (and other
// members are skipped): one damaged template must not stop every harvest.
std::vector<std::string> liste_aus_json(const std::optional<std::string>& text) {
  std::vector<std::string> tags;
  if (!text || text->empty()) return tags;
  // With exceptions switched off, a broken text gives a discarded value, which is no array and so
  // ends as no tags.
  Json j = Json::parse(*text, nullptr, false);
  if (!j.is_array()) return tags;
  for (const auto& el : j)
    if (el.is_string()) {
      auto t = el.get<std::string>();
      // ["afro", 3, "afro"] comes back as the single tag `afro`.
      if (std::find(tags.begin(), tags.end(), t) == tags.end()) tags.push_back(std::move(t));
    }
  return tags;
}

}  // namespace

std::vector<PlaylistWahl> djay_playlists(const std::string& q, int limit,
                                         const std::optional<djay::DjayDaten>& daten) {
  std::vector<PlaylistWahl> liste;
  if (!daten) return liste;
  // A search text of nothing but blanks is empty after trimming and filters nothing.
  std::string such = keys::klein(trim(q));
  for (const auto& [id, name] : daten->playlists) {
    if (!such.empty() && keys::klein(name).find(such) == std::string::npos) continue;
    const auto& m = daten->mitglieder_von(id);
    if (m.empty()) continue;
    TagQuadrupel t = tags_aus_name(name);
    liste.push_back(
        {id,
         name,
         static_cast<long>(m.size()),
         {sortiert(t.regionen), sortiert(t.phasen), sortiert(t.stimmungen), sortiert(t.anlaesse)}});
  }
  std::stable_sort(liste.begin(), liste.end(), [](const PlaylistWahl& a, const PlaylistWahl& b) {
    return a.anzahl > b.anzahl;
  });
  // A negative limit counts as 0 and gives an empty list; without the clamp the cast would turn it
  // into a huge number.
  if (liste.size() > static_cast<std::size_t>(std::max(limit, 0)))
    liste.resize(static_cast<std::size_t>(std::max(limit, 0)));
  return liste;
}

std::vector<PlaylistWahl> djay_playlists(const std::string& q, int limit,
                                         const std::string& djay_db) {
  return djay_playlists(q, limit, djay::djay_daten(djay_db));
}

void vorlagen_tabelle(store::Db& db) { store::lege_an(db, store::Tabelle::vorlagen); }

std::vector<std::string> sortiert_eindeutig(std::vector<std::string> tags) {
  // std::unique drops equal neighbours only, so the sort has to come first.
  std::sort(tags.begin(), tags.end());
  tags.erase(std::unique(tags.begin(), tags.end()), tags.end());
  return tags;
}

// Occasions come before moods in the parameters, but after them in the table and in TagQuadrupel.
// All four lists have one type, so a mix-up compiles.
long lerne_vorlage(const std::string& id, const std::string& name,
                   const std::vector<std::string>& regionen, const std::vector<std::string>& phasen,
                   const std::vector<std::string>& anlaesse,
                   const std::vector<std::string>& stimmungen, const Orte& orte,
                   std::ostream& aus) {
  {
    // The block closes this connection before tag_fabrik opens its own on the same database.
    store::Db db = store::Db::schreiben(orte.kelvo_db, store::BUSY_TAGS);
    vorlagen_tabelle(db);
    db.ausfuehren(
        "INSERT OR REPLACE INTO vorlagen (playlist_uuid, name, regionen, phasen, stimmungen, "
        "anlaesse, stand) VALUES (?, ?, ?, ?, ?, ?, ?)",
        {id, name, json_liste(sortiert_eindeutig(regionen)), json_liste(sortiert_eindeutig(phasen)),
         json_liste(sortiert_eindeutig(stimmungen)), json_liste(sortiert_eindeutig(anlaesse)),
         lokal_stempel()});
  }
  std::optional<djay::DjayDaten> daten;
  Vorgelesen vorgelesen;
  if (orte.bibliotheken.gefunden("djay")) {
    daten = djay::djay_daten(orte.bibliotheken.pfad("djay"));
    // When djay's data gives nothing, an empty list is still entered, so that tag_fabrik does not
    // read djay a second time.
    vorgelesen["djay"] = daten ? djay::listen(*daten) : std::vector<konfig::Liste>{};
  }
  tag_fabrik(orte, aus, &vorgelesen);
  return daten ? static_cast<long>(daten->mitglieder_von(id).size()) : 0;
}

long vorlagen_anwenden(Aggregat& agg, const std::vector<const konfig::Liste*>& listen,
                       const std::string& kelvo_db) {
  if (listen.empty()) return 0;
  struct Vorlage {
    std::string playlist;
    TagQuadrupel tags;
  };
  std::vector<Vorlage> vorlagen;
  {
    // Opened for writing because the table may have to be created first.
    store::Db db = store::Db::schreiben(kelvo_db, store::BUSY_TAGS);
    vorlagen_tabelle(db);
    auto st =
        db.prepare("SELECT playlist_uuid, regionen, phasen, stimmungen, anlaesse FROM vorlagen");
    // Columns 1 to 4 must follow the member order of TagQuadrupel: regions, phases, moods,
    // occasions.
    while (st.step())
      vorlagen.push_back({st.text_oder_leer(0),
                          {liste_aus_json(st.text(1)), liste_aus_json(st.text(2)),
                           liste_aus_json(st.text(3)), liste_aus_json(st.text(4))}});
  }
  // The first list with an id wins (ids are unique within a program).
  std::unordered_map<std::string, const konfig::Liste*> nach_id;
  for (const konfig::Liste* l : listen)
    if (!l->id.empty()) nach_id.emplace(l->id, l);
  long gezaehlt = 0;
  for (const auto& v : vorlagen) {
    if (v.tags.leer()) continue;
    auto l = nach_id.find(v.playlist);
    // A template whose playlist is not among the lists is passed over; its row stays and takes
    // effect again once the playlist is back.
    if (l == nach_id.end()) continue;
    for (const auto& [artist, title] : l->second->titel) {
      if (artist.empty() && title.empty()) continue;
      // This can create the entry: a playlist named "Sonstiges" gives no tags by name, so its
      // titles may first appear here.
      Eintrag& e = agg[keys::nkey(artist, title)];
      if (e.artist.empty()) e.artist = artist;
      if (e.title.empty()) e.title = title;
      // Adds to the counts from the name: `afro` guessed once and confirmed once makes 1 + 5 = 6.
      zaehle(e, v.tags, VORLAGE_GEWICHT);
      e.quellen["vorlage"] += 1;
      ++gezaehlt;
    }
  }
  return gezaehlt;
}

}  // namespace kelvo::tags
