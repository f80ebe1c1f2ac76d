/*
 * Loads three collections of djay's database into maps: media items, playlists, and the records
 * that link the two by id. The links are stored as read, without checking that the playlist or the
 * item exists, so a reader has to expect ids that lead nowhere. Records without the ids they need
 * are left out.
 */
#include "djay/playlists.h"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "djay/fastcoder.h"
#include "djay/verbindung.h"
#include "store/db.h"
#include "store/schema.h"

namespace kelvo::djay {

using namespace std::string_view_literals;

const std::vector<std::string>& DjayDaten::mitglieder_von(const std::string& playlist) const {
  // A shared empty list lets the method return a reference for an unknown id as well. For a known
  // id the reference points into this object and must not outlive it.
  static const std::vector<std::string> keine;
  auto it = mitglieder.find(playlist);
  return it == mitglieder.end() ? keine : it->second;
}

std::optional<DjayDaten> djay_daten(const std::string& djay_db) {
  std::error_code ec;
  if (!std::filesystem::exists(djay_db, ec)) return std::nullopt;
  store::Db db = djay_verbindung(djay_db, store::BUSY_STANDARD);
  DjayDaten d;
  // A file without djay's table (a fresh or foreign database) holds no
  // playlists; a damaged one raises below.
  if (!db.hat_tabelle("database2")) return d;
  auto lies = [&db](std::string_view collection, auto&& je_record) {
    // The rowid order makes the results repeatable: it sets the order of members and decides which
    // of two rows with the same id comes last and wins.
    auto st = db.prepare("SELECT data FROM database2 WHERE collection = ? ORDER BY rowid");
    st.bind(1, collection);
    while (st.step()) je_record(as_record(st.blob(0)));
  };
  lies("mediaItems"sv, [&d](const Record& r) {
    std::string id = r.text(Feld::uuid);
    if (id.empty()) return;
    d.medien[id] = {r.text(Feld::artist), r.text(Feld::title)};
  });
  lies("mediaItemPlaylists"sv, [&d](const Record& r) {
    std::string id = r.text(Feld::uuid);
    if (id.empty()) return;
    d.playlists[id] = r.text(Feld::name);
  });
  lies("mediaItemPlaylistItems"sv, [&d](const Record& r) {
    std::string pl = r.text(Feld::playlistUUID);
    std::string mi = r.text(Feld::mediaItemUUID);
    if (pl.empty() || mi.empty()) return;
    d.mitglieder[pl].push_back(std::move(mi));
  });
  return d;
}

}  // namespace kelvo::djay
