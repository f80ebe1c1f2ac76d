/*
 * Collects playlists and then crates from a Mixxx database into one vector. For each kind, `lies`
 * runs two queries: the first creates the lists and remembers where each id stands, the second
 * hands the titles to their lists. Each kind is read only if its tables have the columns its
 * queries name, so one kind can be absent without losing the other.
 */
#include "mixxx/listen.h"

#include <unordered_map>

namespace kelvo::mixxx {
namespace {

// Reads the lists of one kind: `listen_sql` gives (id, name) in list order,
// `titel_sql` gives (list id, artist, title) in title order.
void lies(store::Db& db, const std::string& listen_sql, const std::string& titel_sql, bool kiste,
          std::vector<Liste>& ergebnis) {
  // Holds positions rather than pointers, because push_back may move the vector's elements. The
  // map lives for one call, so a playlist and a crate with the same id do not mix.
  std::unordered_map<std::int64_t, std::size_t> stelle;
  auto st = db.prepare(listen_sql);
  while (st.step()) {
    stelle.emplace(st.ganz(0).value_or(0), ergebnis.size());
    ergebnis.push_back({st.text_oder_leer(1), kiste, {}});
  }
  auto t = db.prepare(titel_sql);
  while (t.step()) {
    auto it = stelle.find(t.ganz(0).value_or(0));
    std::string title = t.text_oder_leer(2);
    // The title query does not filter on `hidden`, so entries of the Auto DJ queue and of set logs
    // arrive here with an id that was never stored.
    if (it == stelle.end() || title.empty()) continue;
    ergebnis[it->second].titel.emplace_back(t.text_oder_leer(1), std::move(title));
  }
}

}  // namespace

std::vector<Liste> listen(store::Db& db) {
  std::vector<Liste> ergebnis;
  const auto lib = spalten(db, "library");
  // Stays empty where the column does not exist; naming it would make the query fail.
  const std::string sichtbar =
      lib.count("mixxx_deleted") ? " WHERE COALESCE(l.mixxx_deleted, 0) = 0" : "";

  const auto pl = spalten(db, "Playlists");
  const auto pt = spalten(db, "PlaylistTracks");
  if (pl.count("id") && pl.count("name") && pl.count("hidden") && pl.count("position") &&
      pt.count("id") && pt.count("playlist_id") && pt.count("track_id") && pt.count("position"))
    lies(db, "SELECT id, name FROM Playlists WHERE hidden = 0 ORDER BY position, id",
         "SELECT pt.playlist_id, l.artist, l.title FROM PlaylistTracks pt "
         "JOIN library l ON l.id = pt.track_id" +
             sichtbar + " ORDER BY pt.playlist_id, pt.position, pt.id",
         false, ergebnis);

  const auto kr = spalten(db, "crates");
  const auto kt = spalten(db, "crate_tracks");
  if (kr.count("id") && kr.count("name") && kt.count("crate_id") && kt.count("track_id"))
    lies(db, "SELECT id, name FROM crates ORDER BY id",
         "SELECT kt.crate_id, l.artist, l.title FROM crate_tracks kt "
         "JOIN library l ON l.id = kt.track_id" +
             sichtbar + " ORDER BY kt.crate_id, kt.rowid",
         true, ergebnis);
  return ergebnis;
}

}  // namespace kelvo::mixxx
