#include "serato/master.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <utility>

#include <unistd.h>

#include "base/datei.h"
#include "keys/schluessel.h"
#include "store/db.h"

namespace kelvo::serato {

namespace fs = std::filesystem;

namespace {

// The conditions of a counted entry, shared by both queries so that the
// newest entry is always one that the session list holds as well.
constexpr std::string_view ZAEHLT =
    "e.played = 1 AND e.name IS NOT NULL AND e.name <> '' "
    "AND e.start_time > ?1 AND e.start_time < ?2";

constexpr std::string_view SPALTEN =
    "SELECT s.id, s.start_time, s.end_time, e.start_time, e.artist, e.name, e.bpm, e.key, "
    "l.path, e.portable_id "
    "FROM history_entry e JOIN history_session s ON s.id = e.session_id "
    "LEFT JOIN location l ON l.id = e.location_id ";

bool im_fenster(std::int64_t s) { return s > START_AB && s < START_BIS; }

Mikros mikros(std::int64_t sekunden) { return static_cast<Mikros>(sekunden) * 1000000; }

// The SQLite header's write and read versions (bytes 18 and 19) are 2 for a
// database in WAL mode.
bool kopf_sagt_wal(const std::string& pfad) {
  const int fd = oeffne_datei(pfad);
  if (fd < 0) return false;
  char kopf[20] = {};
  const ssize_t n = ::pread(fd, kopf, sizeof kopf, 0);
  ::close(fd);
  if (n != static_cast<ssize_t>(sizeof kopf)) return false;
  if (std::string_view(kopf, 16) != std::string_view("SQLite format 3\0", 16)) return false;
  return kopf[18] == 2 && kopf[19] == 2;
}

store::Db verbindung(const std::string& pfad, int busy_ms) {
  std::error_code ec;
  // An open must never create the file: SQLite would make an empty database
  // of a missing path, which would read as "no history".
  if (!fs::is_regular_file(pfad, ec)) throw MasterFehler("Keine Datei: " + pfad);
  try {
    return store::Db::oeffne_uri(master_uri(pfad), SQLITE_OPEN_READONLY, busy_ms);
  } catch (const store::DbFehler& e) {
    throw MasterFehler(std::string(e.what()) + ": " + pfad);
  }
}

std::optional<std::string> voller_pfad(const std::optional<std::string>& wurzel,
                                       const std::optional<std::string>& portable) {
  if (!wurzel || wurzel->empty() || !portable) return std::nullopt;
  std::string_view rest = *portable;
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  std::string p = *wurzel;
  if (p.back() != '/' && p.back() != '\\') p += '/';
  p += rest;
  return p;
}

// SPALTEN, then "WHERE" ZAEHLT and `rest`, with ?1 ?2 bound to the window.
store::Stmt abfrage(store::Db& db, std::string_view rest) {
  auto st = db.prepare(std::string(SPALTEN) + "WHERE " + std::string(ZAEHLT) + std::string(rest));
  st.bind(1, START_AB).bind(2, START_BIS);
  return st;
}

// The rows of an abfrage as sessions, one per history_session.id in row
// order.
std::vector<MasterSession> lies(store::Stmt& st) {
  std::vector<MasterSession> out;
  std::optional<std::int64_t> offen;  // id of the session being read
  while (st.step()) {
    const std::int64_t sid = st.ganz(0).value_or(0);
    if (!offen || *offen != sid) {
      offen = sid;
      MasterSession m;
      m.session.kennung = "m4-" + std::to_string(sid);
      auto beginn = st.ganz(1), ende = st.ganz(2);
      const Mikros erster = mikros(st.ganz(3).value_or(0));
      m.von = beginn && im_fenster(*beginn) ? std::min(mikros(*beginn), erster) : erster;
      m.bis = ende && im_fenster(*ende) ? std::max(mikros(*ende), erster) : erster;
      out.push_back(std::move(m));
    }
    MasterSession& m = out.back();
    SessionEintrag e;
    e.start = mikros(st.ganz(3).value_or(0));
    e.artist = st.text_oder_leer(4);
    e.title = st.text_oder_leer(5);
    m.bis = std::max(m.bis, e.start);
    auto& es = m.session.eintraege;
    if (!es.empty() && es.back().artist == e.artist && es.back().title == e.title) continue;
    if (auto bpm = st.real(6); bpm && std::isfinite(*bpm) && *bpm > 0) e.bpm = bpm;
    if (auto key = st.text(7); key && !key->empty()) e.keyidx = keys::tonart_index_aus_text(*key);
    e.pfad = voller_pfad(st.text(8), st.text(9));
    es.push_back(std::move(e));
  }
  return out;
}

template <class F>
auto mit_verlauf(const std::string& pfad, int busy_ms, F lesen)
    -> decltype(lesen(std::declval<store::Db&>())) {
  store::Db db = verbindung(pfad, busy_ms);
  try {
    if (!db.hat_tabelle("history_session") || !db.hat_tabelle("history_entry")) return {};
    return lesen(db);
  } catch (const store::DbFehler& e) {
    throw MasterFehler(std::string(e.what()) + ": " + pfad);
  }
}

}  // namespace

std::string master_uri(const std::string& pfad) {
  std::error_code ec;
  bool wal_da = fs::exists(pfad + "-wal", ec);
  return store::datei_uri(pfad, kopf_sagt_wal(pfad) && !wal_da ? "immutable=1" : "mode=ro");
}

std::vector<MasterSession> master_sessions(const std::string& pfad, int busy_ms) {
  return mit_verlauf(pfad, busy_ms, [](store::Db& db) {
    auto st = abfrage(db, " ORDER BY s.start_time, s.id, e.start_time, e.id");
    return lies(st);
  });
}

std::optional<MasterSession> master_aktuell(const std::string& pfad, int busy_ms) {
  return mit_verlauf(pfad, busy_ms, [](store::Db& db) -> std::optional<MasterSession> {
    // Prepared first, so that a missing column fails alike with and without
    // entries.
    auto sitzung = abfrage(db, " AND s.id = ?3 ORDER BY e.start_time, e.id");
    auto neueste = db.prepare(
        "SELECT e.session_id FROM history_entry e JOIN history_session s ON s.id = e.session_id "
        "WHERE " +
        std::string(ZAEHLT) + " ORDER BY e.start_time DESC, e.id DESC LIMIT 1");
    neueste.bind(1, START_AB).bind(2, START_BIS);
    if (!neueste.step()) return std::nullopt;
    sitzung.bind(3, neueste.ganz(0).value_or(0));
    auto s = lies(sitzung);
    if (s.empty()) return std::nullopt;
    return std::move(s.front());
  });
}

}  // namespace kelvo::serato
