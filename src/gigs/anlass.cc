/*
 * Rebuilds a per-title table of occasion counts and mean position from the sessions in a database.
 * A run first reads `event_link` into two maps keyed by session, then walks `play` and adds each
 * usable row to a profile under the title's key, and last writes one row per profile. The maps
 * have to be full before the plays are read, because a play whose session is not in them is
 * dropped. Clearing the old rows and writing the new ones share one transaction.
 */
#include "gigs/anlass.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

#include "base/text.h"
#include "base/zahl.h"
#include "keys/schluessel.h"
#include "store/db.h"
#include "store/schema.h"

namespace kelvo::gigs {
namespace {

// The enumerators index SPALTEN_NAME and Profil::zaehler and follow the column order of the
// insert, so a new column has to be added in all of these places. SPALTEN stays last because it
// serves as the count.
enum Spalte { HOCHZEIT, GEBURTSTAG, CLUB, FIRMA, SONSTIGE, SPALTEN };
const char* const SPALTEN_NAME[SPALTEN] = {"hochzeit", "geburtstag", "club", "firma", "sonstige"};

Spalte spalte_nr(std::optional<std::string_view> occasion) {
  const std::string t = trim(occasion.value_or(""));
  if (t == "Hochzeit") return HOCHZEIT;
  if (t == "Geburtstag") return GEBURTSTAG;
  if (t == "Club") return CLUB;
  if (t == "Firmen Event" || t == "Firmenfeier" || t == "Firma") return FIRMA;
  return SONSTIGE;
}

// A stored value read as a whole number the way the history's producer
// writes them: integers as they are, reals cut toward zero, texts of an
// optional sign and decimal digits (blanks around allowed). NULL and
// anything else give none.
std::optional<std::int64_t> ganzzahl(const store::Stmt& st, int col) {
  switch (sqlite3_column_type(st.roh(), col)) {
    case SQLITE_INTEGER:
      return st.ganz(col);
    case SQLITE_FLOAT: {
      const double d = *st.real(col);
      // Casting a double outside the int64 range is undefined behaviour, so NaN, infinities and
      // magnitudes above 9e18, a little under the limit of about 9.22e18, are turned away before
      // the cast.
      if (!std::isfinite(d) || std::fabs(d) > 9e18) return std::nullopt;
      return static_cast<std::int64_t>(std::trunc(d));
    }
    case SQLITE_TEXT:
      return ganze_zahl(trim(st.text_oder_leer(col)));
    default:
      return std::nullopt;
  }
}

// A session's title count: a missing, zero or empty value counts as one
// title; otherwise read as a whole number (none when unreadable).
std::optional<std::int64_t> titelzahl(const store::Stmt& st, int col) {
  switch (sqlite3_column_type(st.roh(), col)) {
    case SQLITE_NULL:
      return 1;
    case SQLITE_FLOAT:
      if (*st.real(col) == 0.0) return 1;
      break;
    case SQLITE_TEXT:
      if (st.text_oder_leer(col).empty()) return 1;
      break;
    case SQLITE_BLOB:
      return st.blob(col).empty() ? std::optional<std::int64_t>(1) : std::nullopt;
    default:
      break;
  }
  auto n = ganzzahl(st, col);
  // Only a stored integer 0 becomes 1 here. A text "0" or a real 0.5 comes out as 0, which the
  // divisor in anlass_lauf raises to 1 all the same.
  if (n && *n == 0 && sqlite3_column_type(st.roh(), col) == SQLITE_INTEGER) return 1;
  return n;
}

struct Profil {
  long long zaehler[SPALTEN] = {0, 0, 0, 0, 0};
  std::vector<double> positionen;
};

}  // namespace

std::string spalte(std::optional<std::string_view> occasion) {
  return SPALTEN_NAME[spalte_nr(occasion)];
}

std::optional<std::string> phase_name(std::optional<double> mittel) {
  if (!mittel) return std::nullopt;
  if (*mittel < 0.25) return "Warmup";
  if (*mittel < 0.55) return "Aufbau";
  if (*mittel < 0.85) return "Peak";
  return "Ausklang";
}

AnlassErgebnis anlass_lauf(const std::string& db_pfad) {
  store::Db db = store::Db::schreiben(db_pfad, store::BUSY_ANLASS);
  store::lege_an(db, store::Tabelle::track_anlass);
  store::Transaktion t(db);
  // The delete takes effect only with the commit at the end, so an exception in a later step
  // leaves the previous rows in place.
  db.exec("DELETE FROM track_anlass");

  std::unordered_map<std::string, std::optional<std::int64_t>> anzahl;
  std::unordered_map<std::string, Spalte> anlass;
  {
    store::Stmt st = db.prepare("SELECT session_uuid, track_count, occasion FROM event_link");
    while (st.step()) {
      if (st.ist_null(0)) continue;
      const std::string s = st.text_oder_leer(0);
      const std::optional<std::int64_t> n = titelzahl(st, 1);
      // With no ORDER BY, a session linked twice keeps the count and occasion of whichever row is
      // read last.
      anzahl[s] = n;
      const auto occ = st.text(2);
      anlass[s] = spalte_nr(occ ? std::optional<std::string_view>(*occ) : std::nullopt);
    }
  }

  std::vector<std::string> reihenfolge;
  std::unordered_map<std::string, Profil> profile;
  {
    store::Stmt st = db.prepare("SELECT session_uuid, position, artist, title FROM play");
    while (st.step()) {
      if (st.ist_null(0)) continue;
      const std::string s = st.text_oder_leer(0);
      auto a = anlass.find(s);
      if (a == anlass.end()) continue;
      const std::string artist = st.text_oder_leer(2);
      const std::string title = st.text_oder_leer(3);
      if (artist.empty() || title.empty()) continue;
      const auto pos = ganzzahl(st, 1);
      const auto n = anzahl[s];
      if (!pos || !n) continue;
      // The first title gives 0 and the last gives 1: position 5 of 9 is 4/8 = 0.5. The divisor is
      // held at 1 or more so that a one-title session does not divide by zero. A position past the
      // count gives more than 1 and is kept that way.
      const double rel =
          static_cast<double>(*pos - 1) / static_cast<double>(std::max<std::int64_t>(*n - 1, 1));
      const std::string key = keys::anlass_titelkey(artist, title);
      auto [it, neu] = profile.try_emplace(key);
      // The unordered map promises no iteration order, so the keys are also listed as first seen
      // and the rows are written in that order.
      if (neu) reihenfolge.push_back(key);
      it->second.zaehler[a->second] += 1;
      it->second.positionen.push_back(rel);
    }
  }

  AnlassErgebnis e;
  store::Stmt ins = db.prepare(
      "INSERT OR REPLACE INTO track_anlass (nkey, hochzeit, geburtstag, club, firma, sonstige, "
      "gesamt, phase, phase_name) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
  for (const std::string& key : reihenfolge) {
    const Profil& p = profile[key];
    double summe = 0;
    for (double x : p.positionen) summe += x;
    // A profile is created only together with its first position, so the divisor is at least 1.
    const double mittel = summe / static_cast<double>(p.positionen.size());
    long long gesamt = 0;
    // SQLite refuses new bindings on a stepped statement until it is reset.
    ins.reset();
    ins.bind(1, std::string_view(key));
    for (int i = 0; i < SPALTEN; ++i) {
      ins.bind(2 + i, static_cast<std::int64_t>(p.zaehler[i]));
      gesamt += p.zaehler[i];
    }
    ins.bind(7, static_cast<std::int64_t>(gesamt));
    ins.bind_real(8, runde_dezimal(mittel, 3));
    // The name comes from the unrounded mean: 0.2499 is stored as 0.25 but still named "Warmup".
    ins.bind_opt(9, phase_name(mittel));
    ins.step();
    ++e.titel;
    if (p.zaehler[HOCHZEIT] >= 2) ++e.hochzeit;
    if (p.zaehler[GEBURTSTAG] >= 2) ++e.geburtstag;
    if (p.zaehler[CLUB] >= 2) ++e.club;
    if (p.zaehler[FIRMA] >= 2) ++e.firma;
  }
  t.commit();
  return e;
}

void anlass_bericht(const AnlassErgebnis& e, std::ostream& aus) {
  aus << "track_anlass: " << e.titel << " Titel mit Anlass-Profil\n";
  const std::pair<const char*, long long> zeilen[] = {
      {"hochzeit", e.hochzeit}, {"geburtstag", e.geburtstag}, {"club", e.club}, {"firma", e.firma}};
  for (const auto& [name, n] : zeilen)
    aus << "   " << name << ": " << n << " Titel mind. 2\u00d7 bew\u00e4hrt\n";
}

}  // namespace kelvo::gigs
