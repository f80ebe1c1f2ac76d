#include "mixxx/katalog.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ostream>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/text.h"
#include "base/zeit.h"
#include "keys/familie.h"
#include "keys/schluessel.h"
#include "mixxx/verbindung.h"
#include "store/db.h"
#include "store/schema.h"

namespace kelvo::mixxx {
namespace {

// One library title as read from Mixxx, before the catalogue is consulted.
struct BibTitel {
  std::string nkey, artist, title;
  double bpm;
  std::optional<int> keyidx;
  std::optional<std::string> genre;
  std::optional<int> jahr;
};

bool ziffer(char c) { return c >= '0' && c <= '9'; }

// "8", "08" or "12" as a number 1-12; none for anything else.
std::optional<int> rad_nummer(std::string_view s) {
  if (s.size() == 2 && s[0] == '0') s.remove_prefix(1);
  if (s.empty() || s.size() > 2 || !ziffer(s[0]) || (s.size() == 2 && !ziffer(s[1])))
    return std::nullopt;
  const int n = s.size() == 1 ? s[0] - '0' : (s[0] - '0') * 10 + (s[1] - '0');
  if (n < 1 || n > 12) return std::nullopt;
  return n;
}

// The key index of a Camelot code ("8A"), by the project's own wheel.
std::optional<int> index_von_camelot(int nummer, char buchstabe) {
  // Number 1-12 and letter (A = 0, B = 1) -> key index, built once.
  static const std::array<std::array<int, 2>, 13> RAD = [] {
    std::array<std::array<int, 2>, 13> rad{};
    for (int i = 0; i < 24; ++i) {
      const std::string c = keys::camelot(i).value_or("");
      rad[static_cast<std::size_t>(std::stoi(c))][c.back() == 'B'] = i;
    }
    return rad;
  }();
  return RAD[static_cast<std::size_t>(nummer)][buchstabe == 'B'];
}

// Lancelot (the Camelot wheel: "8A" is A minor) and OpenKey (1d is C major,
// 1m A minor: seven steps on from Camelot's numbers).
std::optional<int> rad_tonart(std::string_view t) {
  if (t.size() < 2) return std::nullopt;
  const char b = static_cast<char>(t.back() | 0x20);
  const auto n = rad_nummer(t.substr(0, t.size() - 1));
  if (!n) return std::nullopt;
  if (b == 'a' || b == 'b') return index_von_camelot(*n, b == 'a' ? 'A' : 'B');
  if (b == 'm' || b == 'd') return index_von_camelot((*n + 6) % 12 + 1, b == 'm' ? 'A' : 'B');
  return std::nullopt;
}

std::string ersetze(std::string s, std::string_view von, std::string_view zu) {
  for (std::size_t p = s.find(von); p != std::string::npos; p = s.find(von, p + zu.size()))
    s.replace(p, von.size(), zu);
  return s;
}

// One notation without brackets or alternatives.
std::optional<int> eine_tonart(std::string_view text) {
  const std::string t = trim(text);
  if (t.empty()) return std::nullopt;
  if (auto i = rad_tonart(t)) return i;
  // U+266F sharp sign and U+266D flat sign, as Mixxx's traditional notation
  // writes them.
  return keys::tonart_index_aus_text(ersetze(ersetze(t, "\u266F", "#"), "\u266D", "b"));
}

std::optional<double> tempo(std::optional<double> bpm) {
  if (!bpm || !std::isfinite(*bpm) || *bpm <= 0) return std::nullopt;
  // One decimal is what a DJ reads; Mixxx keeps the detector's fractions.
  return std::nearbyint(*bpm * 10.0) / 10.0;
}

std::optional<std::string> nicht_leer(std::string s) {
  if (s.empty()) return std::nullopt;
  return s;
}

// A text column as SQLite holds it (valid until the next step); empty for
// NULL. The library is read row by row, without a copy of every text.
std::string_view sicht(const store::Stmt& st, int spalte) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st.roh(), spalte));
  if (!p) return {};
  return {p, static_cast<std::size_t>(sqlite3_column_bytes(st.roh(), spalte))};
}

// The titles of Mixxx's library in id order. A library without the columns
// every schema has is not Mixxx's.
std::vector<BibTitel> lies_bibliothek(const std::string& pfad) {
  store::Db db = verbindung(pfad, BUSY_LESEN);
  const auto lib = spalten(db, "library");
  for (const char* name : {"id", "artist", "title", "bpm"})
    if (!lib.count(name))
      throw store::DbFehler("keine Mixxx-Bibliothek (Spalte " + std::string(name) +
                            " fehlt): " + pfad);
  auto oder_null = [&lib](const char* name) {
    return lib.count(name) ? "l." + std::string(name) : std::string("NULL");
  };
  const std::string sql =
      "SELECT l.artist, l.title, l.bpm, " + oder_null("key_id") + ", " + oder_null("key") + ", " +
      oder_null("genre") + ", " + oder_null("year") + " FROM library l WHERE l.bpm > 0" +
      (lib.count("mixxx_deleted") ? " AND COALESCE(l.mixxx_deleted, 0) = 0" : "") +
      " ORDER BY l.id";
  std::vector<BibTitel> liste;
  auto st = db.prepare(sql);
  while (st.step()) {
    const auto bpm = tempo(st.real(2));
    if (!bpm) continue;
    std::string artist = trim(sicht(st, 0)), title = trim(sicht(st, 1));
    if (artist.empty() || title.empty()) continue;
    auto keyidx = tonart_aus_key_id(st.ganz(3));
    if (!keyidx) keyidx = tonart_aus_text(sicht(st, 4));
    std::string nk = keys::nkey(artist, title);
    liste.push_back({std::move(nk), std::move(artist), std::move(title), *bpm, keyidx,
                     nicht_leer(trim(sicht(st, 5))), jahr_aus_text(sicht(st, 6))});
  }
  return liste;
}

std::unordered_map<std::string, std::string> online_genres(store::Db& db) {
  std::unordered_map<std::string, std::string> genres;
  auto st = db.prepare("SELECT nkey, genre_online FROM online_info WHERE genre_online IS NOT NULL");
  while (st.step())
    if (auto nk = st.text(0)) genres.emplace(*nk, st.text_oder_leer(1));
  return genres;
}

// A file year where the row has none; a new row in the shape the file-year
// run gives it (empty tag list, Camelot key, whole tempo, fetched now).
constexpr std::string_view JAHR_SCHREIBEN =
    "INSERT INTO online_info (nkey, artist, title, jahr, jahr_quelle, tags, key_camelot, bpm, "
    "geholt_am) VALUES (?, ?, ?, ?, 'datei', '[]', ?, ?, ?) "
    "ON CONFLICT(nkey) DO UPDATE SET jahr = excluded.jahr, jahr_quelle = excluded.jahr_quelle "
    "WHERE jahr IS NULL";

}  // namespace

std::optional<int> tonart_aus_key_id(std::optional<std::int64_t> key_id) {
  if (!key_id || *key_id < 1 || *key_id > 24) return std::nullopt;
  const int k = static_cast<int>(*key_id);
  // A key index is twice the pitch class of the major key plus 1 for minor,
  // a minor key counted with its relative major three semitones up.
  if (k <= 12) return 2 * (k - 1);
  return 2 * ((k - 13 + 3) % 12) + 1;
}

std::optional<int> tonart_aus_text(std::string_view text) {
  const std::string t = trim(text);
  // "1d (C)", "8B (C)": the wheel's code first, then the bracketed name.
  if (auto auf = t.find('('); auf != std::string::npos) {
    if (auto i = tonart_aus_text(t.substr(0, auf))) return i;
    const auto zu = t.find(')', auf);
    return tonart_aus_text(t.substr(auf + 1, zu == std::string::npos ? zu : zu - auf - 1));
  }
  // "F♯/G♭": the same key spelled twice.
  std::string_view rest = t;
  while (true) {
    const auto strich = rest.find('/');
    if (auto i = eine_tonart(rest.substr(0, strich))) return i;
    if (strich == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(strich + 1);
  }
}

std::optional<int> jahr_aus_text(std::string_view s) {
  for (std::size_t i = 0; i + 4 <= s.size(); ++i) {
    const char a = s[i], b = s[i + 1], c = s[i + 2], d = s[i + 3];
    const bool neunzehn = a == '1' && b == '9' && c >= '5' && c <= '9' && ziffer(d);
    const bool zwanzig = a == '2' && b == '0' && c >= '0' && c <= '2' && ziffer(d);
    if (neunzehn || zwanzig) return (a - '0') * 1000 + (b - '0') * 100 + (c - '0') * 10 + (d - '0');
  }
  return std::nullopt;
}

void katalog_schreiben(const std::string& kelvo_db, const std::string& mixxx_pfad,
                       std::ostream& aus) {
  // Mixxx is read completely first, so that an error of its database ends
  // the run before the learned database is touched.
  std::vector<BibTitel> titel = lies_bibliothek(mixxx_pfad);

  store::Db db = store::Db::schreiben(kelvo_db, store::BUSY_KATALOG);
  // A whole library in one transaction: with SQLite's default cache of 2 MB
  // its pages would spill into the file before the commit.
  db.exec("PRAGMA cache_size = -65536");
  store::lege_an(db, store::Tabelle::dj_track_features);
  store::lege_an(db, store::Tabelle::online_info);
  std::unordered_set<std::string> bekannt;
  {
    auto st = db.prepare("SELECT nkey FROM dj_track_features");
    while (st.step())
      if (auto nk = st.text(0)) bekannt.insert(*nk);
  }
  const auto genres = online_genres(db);

  // Each library key once, with its first title (whose texts, tempo and key
  // are written) and the earliest year Mixxx knows for it (the same song
  // from an album and from a compilation).
  struct Schluessel {
    const BibTitel* erster;
    std::optional<int> jahr;
  };
  std::vector<Schluessel> schluessel;
  schluessel.reserve(titel.size());
  {
    std::unordered_map<std::string_view, std::size_t> stelle;
    stelle.reserve(titel.size());
    for (const auto& t : titel) {
      auto [it, erst] = stelle.emplace(t.nkey, schluessel.size());
      if (erst)
        schluessel.push_back({&t, t.jahr});
      else if (auto& j = schluessel[it->second].jahr; t.jahr && (!j || *t.jahr < *j))
        j = t.jahr;
    }
  }
  std::vector<const BibTitel*> neu;
  for (const auto& k : schluessel)
    if (!bekannt.count(k.erster->nkey)) neu.push_back(k.erster);
  // In key order both tables grow at their end instead of splitting pages
  // all over; the keys are distinct, so the order changes no result.
  const auto nach_key = [](const BibTitel* a, const BibTitel* b) { return a->nkey < b->nkey; };
  std::sort(neu.begin(), neu.end(), nach_key);
  std::sort(schluessel.begin(), schluessel.end(),
            [&](const Schluessel& a, const Schluessel& b) { return nach_key(a.erster, b.erster); });
  aus << neu.size() << " neue Mixxx-Titel (noch nicht im Katalog)" << std::endl;

  long jahre = 0;
  {
    store::Transaktion t(db, store::Transaktion::Art::sofort);
    auto st = db.prepare(
        "INSERT OR REPLACE INTO dj_track_features "
        "(nkey, bpm, keyidx, artist, title, genre, familie, grp) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, NULL)");
    // Libraries repeat a few dozen genres over and over.
    std::unordered_map<std::string, std::optional<std::string>> familien;
    for (const BibTitel* t : neu) {
      std::optional<std::string> genre = t->genre;
      if (!genre)
        if (auto it = genres.find(t->nkey); it != genres.end() && !it->second.empty())
          genre = it->second;
      st.reset();
      st.bind(1, std::string_view(t->nkey)).bind_real(2, t->bpm).bind_opt(3, t->keyidx);
      st.bind(4, std::string_view(t->artist)).bind(5, std::string_view(t->title));
      static const std::string kein;
      const std::string& g = genre ? *genre : kein;
      auto f = familien.find(g);
      if (f == familien.end()) f = familien.emplace(g, keys::familie_von(g)).first;
      st.bind_opt(6, genre).bind_opt(7, f->second);
      st.step();
    }
    auto jahr = db.prepare(JAHR_SCHREIBEN);
    const std::string jetzt = lokal_stempel();
    std::array<std::optional<std::string>, 24> codes;
    for (int i = 0; i < 24; ++i) codes[static_cast<std::size_t>(i)] = keys::camelot(i);
    for (const auto& [t, j] : schluessel) {
      if (!j) continue;
      jahr.reset();
      jahr.bind(1, std::string_view(t->nkey)).bind(2, std::string_view(t->artist));
      jahr.bind(3, std::string_view(t->title)).bind(4, std::int64_t{*j});
      jahr.bind_opt(5, t->keyidx ? codes[static_cast<std::size_t>(*t->keyidx)] : std::nullopt);
      jahr.bind(6, static_cast<std::int64_t>(std::nearbyint(t->bpm)));
      jahr.bind(7, std::string_view(jetzt));
      jahr.step();
      jahre += sqlite3_changes(db.roh());
    }
    t.commit();
  }
  long gesamt = 0;
  {
    auto st = db.prepare("SELECT COUNT(*) FROM dj_track_features");
    st.step();
    gesamt = st.ganz(0).value_or(0);
  }
  aus << "Katalog jetzt " << gesamt << " Titel (" << jahre << " Jahre aus Mixxx)" << std::endl;
}

}  // namespace kelvo::mixxx
