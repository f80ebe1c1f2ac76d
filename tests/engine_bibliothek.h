// Test support of the engine's service tests: a small DJ library worked out
// by hand (learned database, djay-shaped history with a running set, the
// collective cache) and the running service on it.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "base/json.h"
#include "base/zeit.h"
#include "store/db.h"
#include "store/schema.h"
#include "tests/support/djay_schreiber.h"
#include "tests/support/prozess.h"

namespace kelvo::engine_test {

constexpr Mikros SEK = 1'000'000;

inline std::string djay_pfad_in(const testing::TempOrdner& heim) {
  return heim.pfad() + "/Music/djay/djay Media Library.djayMediaLibrary/MediaLibrary.db";
}

// The learned database with every table and the hand-made catalogue.
inline void lerne_bibliothek(const std::string& db_pfad) {
  auto db = store::Db::schreiben(db_pfad, store::BUSY_STANDARD);
  for (auto t : store::alle_tabellen()) store::lege_an(db, t);
  db.exec(
      "INSERT INTO dj_track_features (nkey, bpm, keyidx, artist, title, genre, familie) VALUES "
      "('runartist|runningsong', 100, 1, 'Run Artist', 'Running Song', 'Afrobeat', 'afro'),"
      "('nearartist|nearafro', 102, 0, 'Near Artist', 'Near Afro', 'Afrobeat', 'afro'),"
      "('provenartist|provenpop', 100, 13, 'Proven Artist', 'Proven Pop', 'Pop', 'pop'),"
      "('playedartist|playedbefore', 100, 1, 'Played Artist', 'Played Before', 'Afrobeat', 'afro'),"
      "('farartist|farclash', 130, 13, 'Far Artist', 'Far Clash', 'Afrobeat', 'afro'),"
      "('harmonicartist|harmonicpop', 104, 15, 'Harmonic Artist', 'Harmonic Pop', 'Pop', 'pop'),"
      "('runartistguest|runningsong', 100, 1, 'Run Artist & Guest', 'Running Song', 'Afrobeat', "
      "'afro'),"
      "('afrookartist|afrook', 107, 13, 'Afro Ok Artist', 'Afro Ok', 'Afro House', 'afro'),"
      "('nobpm|title', NULL, 1, 'No Bpm', 'Title', NULL, NULL)");
  db.exec(
      "INSERT INTO online_info (nkey, jahr, hoerer) VALUES ('nearartist|nearafro', 2020, 250000)");
  db.exec(
      "INSERT INTO track_anlass (nkey, hochzeit, geburtstag, club, firma, phase_name) VALUES "
      "('nearartist|nearafro', 2, 0, 1, 0, 'Peak')");
}

// djay's history: an evening two days ago (Running Song, then Proven Pop) and
// the running set (Played Before 10 minutes ago, Running Song 60 s ago); one
// analysed title that the catalogue does not know yet.
inline void djay_bibliothek(const std::string& pfad, Mikros jetzt) {
  std::filesystem::create_directories(std::filesystem::path(pfad).parent_path());
  djay::test::DjaySchreiber w(pfad);
  const std::string alt = djay::test::uuid_aus(1), neu = djay::test::uuid_aus(2);
  w.verlauf({djay::test::uuid_aus(11), alt, "Run Artist", "Running Song", jetzt - 48 * 3600 * SEK});
  w.verlauf({djay::test::uuid_aus(12), alt, "Proven Artist", "Proven Pop",
             jetzt - 48 * 3600 * SEK + 240 * SEK});
  w.verlauf({djay::test::uuid_aus(13), neu, "Played Artist", "Played Before", jetzt - 600 * SEK});
  w.verlauf({djay::test::uuid_aus(14), neu, "Run Artist", "Running Song", jetzt - 60 * SEK});
  w.analyse(djay::test::id32_aus(1), "Analysed Artist", "Analysed Title", 99.0f, 1);
}

inline void gemeinsam_cache(const std::string& ordner, const std::string& text) {
  std::ofstream(ordner + "/gemeinsam.json") << text;
}

class Dienst {
 public:
  Dienst(const testing::TempOrdner& heim, std::map<std::string, std::string> extra = {}) {
    port = testing::freier_port();
    std::map<std::string, std::string> env = {
        {"HOME", heim.pfad()},
        {"KELVO_DB", heim / "k.db"},
        {"RIROVIZOVA_CONF", heim / "r.conf"},
        {"RIROVIZOVA_URL", "http://127.0.0.1:9"},
        {"KELVO_RESSOURCEN", std::string(KELVO_BIN_DIR) + "/resources"},
        {"SERATO_DIR", heim / "kein_serato"},
        {"DJAY_DB", djay_pfad_in(heim)},
        {"LASTFM_KEY", ""},
        {"KELVO_CODE_BEREIT", "1"}};
    for (auto& [k, v] : extra) env[k] = v;
    p = std::make_unique<testing::Prozess>(std::string(KELVO_BIN_DIR) + "/backend",
                                           std::vector<std::string>{std::to_string(port)}, env);
    bereit = p->warte_auf_port(port, 30);
  }
  // Status and parsed body of a GET; a body that is no JSON gives null.
  std::pair<int, Json> get(const std::string& ziel) const {
    std::string body;
    int s = testing::http_anfrage(port, "GET", ziel, {}, "", &body);
    Json j = Json::parse(body, nullptr, false);
    return {s, j.is_discarded() ? Json(nullptr) : j};
  }
  int port = 0;
  bool bereit = false;
  std::unique_ptr<testing::Prozess> p;
};

}  // namespace kelvo::engine_test
