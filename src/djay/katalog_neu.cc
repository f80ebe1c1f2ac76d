#include "djay/katalog_neu.h"

#include <bit>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/meldung.h"
#include "base/plattform.h"
#include "base/text.h"
#include "base/umgebung.h"
#include "base/zahl.h"
#include "djay/fastcoder.h"
#include "keys/familie.h"
#include "keys/schluessel.h"
#include "store/db.h"
#include "store/schema.h"

namespace kelvo::djay {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view BPM_NAME =
    "\x08"
    "bpm\0"sv;
constexpr std::string_view KEY_NAME =
    "\x08"
    "keySignatureIndex\0"sv;

// One analysed title as read from djay, before the catalogue is consulted.
struct Analyse {
  std::string nkey, artist, title;
  double bpm;
  std::optional<int> keyidx;
};

// The analysed titles of djay's database in the order it returns them.
std::vector<Analyse> lies_analysen(const std::string& pfad) {
  std::vector<Analyse> liste;
  store::Db db = djay_verbindung(pfad, BUSY_KATALOG_NEU);
  auto st = db.prepare("SELECT data FROM database2 WHERE collection = ?");
  st.bind(1, "mediaItemAnalyzedData"sv);
  while (st.step()) {
    Bytes blob = st.blob(0);
    Record r = as_record(blob);
    std::string artist = trim(r.text(Feld::artist)), title = trim(r.text(Feld::title));
    if (artist.empty() || title.empty()) continue;
    auto bpm = bpm_von(blob);
    if (!bpm) continue;
    std::string nk = keys::nkey(artist, title);
    liste.push_back({std::move(nk), std::move(artist), std::move(title), *bpm, keyidx_von(blob)});
  }
  return liste;
}

std::unordered_map<std::string, std::string> online_genres(store::Db& db) {
  std::unordered_map<std::string, std::string> genres;
  try {
    auto st =
        db.prepare("SELECT nkey, genre_online FROM online_info WHERE genre_online IS NOT NULL");
    while (st.step())
      if (auto nk = st.text(0)) genres.emplace(*nk, st.text_oder_leer(1));
  } catch (const store::DbFehler& e) {
    // No online_info yet: no online genres.
    melde("Online-Genres uebersprungen", e.what());
    genres.clear();
  }
  return genres;
}

}  // namespace

std::optional<double> bpm_von(Bytes blob) {
  std::size_t pos = blob.find(BPM_NAME);
  if (pos == Bytes::npos || pos < 4) return std::nullopt;
  float f = std::bit_cast<float>(Cursor::load_u32le(blob.substr(pos - 4, 4)));
  double v = f;
  if (!(v > 40.0 && v < 220.0)) return std::nullopt;
  // A float32 times 10 is exact in a double, so rounding it rounds the true
  // value: exact halves (x.25, x.75) go to the even tenth.
  return std::nearbyint(v * 10.0) / 10.0;
}

std::optional<int> keyidx_von(Bytes blob) {
  std::size_t pos = blob.find(KEY_NAME);
  if (pos == Bytes::npos || pos < 3) return std::nullopt;
  for (std::size_t i = 1; i <= 3; ++i) {
    auto b = static_cast<unsigned char>(blob[pos - i]);
    if (b < 24) return b;
  }
  return std::nullopt;
}

int genre_option(const std::vector<std::string>& args) {
  constexpr int STANDARD = 40;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--genre") continue;
    if (i + 1 >= args.size()) return STANDARD;
    const std::string s = trim(args[i + 1]);
    // One "+" may come first, even before a minus sign ("+-5" is -5).
    std::string_view z = s;
    if (!z.empty() && z[0] == '+') z.remove_prefix(1);
    auto n = ganze_zahl(z, {.max_ziffern = BELIEBIG_VIELE,
                            .vorzeichen = Vorzeichen::minus,
                            .kleinste = std::numeric_limits<int>::min(),
                            .groesste = std::numeric_limits<int>::max()});
    return n ? static_cast<int>(*n) : STANDARD;
  }
  return STANDARD;
}

KatalogBericht katalog_neu_main(int genre_max, GenreQuelle* genre, std::ostream& aus,
                                const std::string& djay_db, const std::string& kelvo_db) {
  // djay is read completely first, so that an error of its database or of
  // one of its blobs ends the run before the learned database is touched.
  std::vector<Analyse> analysen = lies_analysen(djay_db);

  store::Db db = store::Db::schreiben(kelvo_db, store::BUSY_KATALOG);
  store::lege_an(db, store::Tabelle::dj_track_features);
  std::unordered_set<std::string> bekannt;
  {
    auto st = db.prepare("SELECT nkey FROM dj_track_features");
    while (st.step())
      if (auto nk = st.text(0)) bekannt.insert(*nk);
  }
  auto genres = online_genres(db);

  std::vector<Analyse> neu;
  for (auto& a : analysen)
    if (bekannt.insert(a.nkey).second) neu.push_back(std::move(a));
  aus << neu.size() << " neue analysierte Titel (noch nicht im Katalog)" << std::endl;

  // Online questions before the transaction, so the learned database is
  // never locked while a request waits.
  KatalogBericht bericht;
  std::vector<std::optional<std::string>> genre_von(neu.size());
  for (std::size_t i = 0; i < neu.size(); ++i) {
    if (auto it = genres.find(neu[i].nkey); it != genres.end() && !it->second.empty())
      genre_von[i] = it->second;
    if (genre_von[i] || !genre || bericht.gefragt >= genre_max || !genre->hat_schluessel())
      continue;
    try {
      auto g = genre->genre_online(neu[i].artist, neu[i].title);
      ++bericht.gefragt;
      if (g && !g->empty()) genre_von[i] = std::move(g);
    } catch (const std::exception& e) {
      // A failed request does not count and leaves the genre open.
      melde("Online-Genre uebersprungen", e.what());
    }
  }

  {
    store::Transaktion t(db, store::Transaktion::Art::sofort);
    auto st = db.prepare(
        "INSERT OR REPLACE INTO dj_track_features "
        "(nkey, bpm, keyidx, artist, title, genre, familie, grp) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, NULL)");
    for (std::size_t i = 0; i < neu.size(); ++i) {
      const Analyse& a = neu[i];
      st.reset();
      st.bind(1, std::string_view(a.nkey)).bind_real(2, a.bpm).bind_opt(3, a.keyidx);
      st.bind(4, std::string_view(a.artist)).bind(5, std::string_view(a.title));
      st.bind_opt(6, genre_von[i]).bind_opt(7, keys::familie_von(genre_von[i].value_or("")));
      st.step();
    }
    t.commit();
  }
  bericht.neu = static_cast<long>(neu.size());
  {
    auto st = db.prepare("SELECT COUNT(*) FROM dj_track_features");
    st.step();
    bericht.gesamt = st.ganz(0).value_or(0);
  }
  aus << "Katalog jetzt " << bericht.gesamt << " Titel (" << bericht.gefragt
      << " online nach Genre gefragt)" << std::endl;
  return bericht;
}

}  // namespace kelvo::djay
