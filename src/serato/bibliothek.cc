#include "serato/bibliothek.h"

#include <filesystem>

#include "base/meldung.h"
#include "base/text.h"
#include "base/zahl.h"
#include "keys/familie.h"
#include "keys/schluessel.h"
#include "serato/chunks.h"
#include "serato/dateitags.h"
#include "serato/sessions.h"
#include "store/db.h"
#include "store/schema.h"

namespace kelvo::serato {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> nicht_leer(std::string s) {
  if (s.empty()) return std::nullopt;
  return s;
}

constexpr std::string_view EINFUEGEN =
    "INSERT OR IGNORE INTO dj_track_features "
    "(nkey, bpm, keyidx, artist, title, genre, familie, grp) VALUES (?, ?, ?, ?, ?, ?, ?, NULL)";

// Inserts one catalogue row; returns 1 when it was new, 0 when the key
// already had a row.
long fuege_ein(store::Db& db, store::Stmt& st, const std::string& artist, const std::string& title,
               double bpm, std::optional<int> keyidx, const std::optional<std::string>& genre) {
  std::optional<std::string> familie;
  if (genre) familie = keys::familie_von(*genre);
  st.reset();
  st.bind(1, std::string_view(keys::nkey(artist, title)));
  st.bind_real(2, bpm);
  st.bind_opt(3, keyidx);
  st.bind(4, std::string_view(artist));
  st.bind(5, std::string_view(title));
  st.bind_opt(6, genre);
  st.bind_opt(7, familie);
  while (st.step()) {
  }
  return sqlite3_changes(db.roh());
}

}  // namespace

std::optional<double> tempo_aus_text(std::string_view s) { return kommazahl(trim(s)); }

std::vector<BibTitel> bibliothek_aus_bytes(Bytes daten) {
  std::vector<BibTitel> out;
  for (const Chunk& otrk : chunks(daten)) {
    if (otrk.tag != "otrk") continue;
    std::string artist, title, bpm, key, genre;
    for (const Chunk& c : chunks(otrk.body)) {
      if (c.tag == "tart")
        artist = text_wert(c.body);
      else if (c.tag == "tsng")
        title = text_wert(c.body);
      else if (c.tag == "tbpm")
        bpm = text_wert(c.body);
      else if (c.tag == "tkey")
        key = text_wert(c.body);
      else if (c.tag == "tgen")
        genre = text_wert(c.body);
    }
    if (title.empty()) continue;
    BibTitel t;
    t.artist = std::move(artist);
    t.title = std::move(title);
    if (!bpm.empty()) t.bpm = tempo_aus_text(bpm);
    if (!key.empty()) t.keyidx = keys::tonart_index_aus_text(key);
    t.genre = nicht_leer(std::move(genre));
    out.push_back(std::move(t));
  }
  return out;
}

std::vector<BibTitel> bibliothek(const std::string& ordner) {
  std::string daten;
  try {
    daten = lies_datei(bibliothek_datei(ordner));
  } catch (const SeratoLesefehler& e) {
    melde("Serato-Bibliothek uebersprungen", e.what());
    return {};
  }
  return bibliothek_aus_bytes(daten);
}

long katalog_schreiben(const std::string& kelvo_db, const std::string& ordner) {
  const std::string& pfad = kelvo_db;
  if (pfad.empty()) return 0;
  auto titel = bibliothek(ordner);
  if (titel.empty()) return 0;
  store::Db db = store::Db::schreiben(pfad, store::BUSY_STANDARD);
  store::lege_an(db, store::Tabelle::dj_track_features);
  store::Transaktion t(db);
  store::Stmt st = db.prepare(EINFUEGEN);
  long neu = 0;
  for (const auto& t : titel) {
    if (!t.bpm) continue;
    neu += fuege_ein(db, st, t.artist, t.title, *t.bpm, t.keyidx, t.genre);
  }
  t.commit();
  return neu;
}

bool ist_audio(std::string_view dateiname) {
  static constexpr std::string_view ENDUNGEN[] = {".mp3", ".m4a", ".mp4", ".flac", ".aiff",
                                                  ".aif", ".wav", ".aac", ".ogg",  ".alac",
                                                  ".m4b", ".wma", ".opus"};
  std::string klein = ascii_klein(dateiname);
  for (auto e : ENDUNGEN)
    if (klein.size() >= e.size() && klein.compare(klein.size() - e.size(), e.size(), e) == 0)
      return true;
  return false;
}

namespace {

// Lists one folder: its regular files (links to them included) and its
// subfolders that are no links, in listing order. Pipes, devices and sockets
// are left out: reading one could wait forever.
void liste(const fs::path& ordner, std::vector<fs::path>& dateien, std::vector<fs::path>& unter) {
  std::error_code ec;
  fs::directory_iterator it(ordner, ec), ende;
  if (ec) return;
  for (; it != ende; it.increment(ec)) {
    if (ec) return;
    std::error_code e2;
    bool ordner_oder_link = it->is_directory(e2);
    if (ordner_oder_link) {
      if (!it->is_symlink(e2)) unter.push_back(it->path());
    } else if (it->is_regular_file(e2)) {
      dateien.push_back(it->path());
    }
  }
}

}  // namespace

OrdnerErgebnis ordner_katalog(const std::string& ordner, const std::string& kelvo_db, long grenze,
                              std::chrono::steady_clock::duration frist) {
  OrdnerErgebnis r;
  const std::string& pfad = kelvo_db;
  std::error_code ec;
  if (pfad.empty() || ordner.empty() || !fs::is_directory(ordner, ec)) return r;
  const auto ende = std::chrono::steady_clock::now() + frist;
  // The files are read first, the rows written after: no transaction stays
  // open while a slow disk or a large folder is read.
  struct Zeile {
    std::string artist, title;
    double bpm;
    std::optional<int> keyidx;
    std::optional<std::string> genre;
  };
  std::vector<Zeile> zeilen;
  // Depth-first, top-down: a folder's files, then its subfolders in order.
  std::vector<fs::path> stapel{fs::path(ordner)};
  while (!stapel.empty() && r.geprueft < grenze && !r.unvollstaendig) {
    fs::path jetzt = std::move(stapel.back());
    stapel.pop_back();
    std::vector<fs::path> dateien, unter;
    liste(jetzt, dateien, unter);
    for (const auto& d : dateien) {
      std::string name = d.filename().string();
      if (!ist_audio(name)) continue;
      if (r.geprueft >= grenze) break;
      if (std::chrono::steady_clock::now() >= ende) {
        r.unvollstaendig = true;
        break;
      }
      ++r.geprueft;
      auto tags = datei_id3(d.string());
      std::string artist = trim(tags->artist.value_or(""));
      std::string title = trim(tags->title.value_or(""));
      if (title.empty()) {
        std::string stamm = d.stem().string();
        auto pos = stamm.find(" - ");
        if (pos != std::string::npos) {
          title = trim(std::string_view(stamm).substr(pos + 3));
          if (artist.empty()) artist = trim(std::string_view(stamm).substr(0, pos));
        } else {
          title = trim(stamm);
        }
      }
      if (title.empty() || !tags->bpm) {
        ++r.ohne;
        continue;
      }
      std::optional<int> keyidx;
      if (tags->tonart && !tags->tonart->empty())
        keyidx = keys::tonart_index_aus_text(*tags->tonart);
      zeilen.push_back({std::move(artist), std::move(title), *tags->bpm, keyidx, tags->genre});
    }
    for (auto it = unter.rbegin(); it != unter.rend(); ++it) stapel.push_back(std::move(*it));
  }
  store::Db db = store::Db::schreiben(pfad, store::BUSY_STANDARD);
  store::lege_an(db, store::Tabelle::dj_track_features);
  store::Transaktion t(db);
  store::Stmt st = db.prepare(EINFUEGEN);
  for (const Zeile& z : zeilen)
    r.neu += fuege_ein(db, st, z.artist, z.title, z.bpm, z.keyidx, z.genre);
  t.commit();
  return r;
}

}  // namespace kelvo::serato
