/*
 * Answers what is playing now and which titles suit it, and serves library search and key lists. A
 * poll picks the live source that started last, finds the title's feature, and either reuses
 * remembered suggestion lists or computes them from one consistent set of shared objects. Those
 * objects are compared by pointer, so a replaced library, tag map or energy map leads to a new
 * computation. Failing outside readers are reported and treated as having no data, so the answer
 * is still built from the rest.
 */
#include "engine/motor.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "base/meldung.h"
#include "base/text.h"
#include "keys/familie.h"
#include "keys/schluessel.h"
#include "store/db.h"
#include "store/schema.h"

namespace fs = std::filesystem;

namespace kelvo::engine {

// Microseconds become seconds, so 1500000 gives 1.5. A missing start becomes -1, which sorts
// before a start at or after the epoch.
double epoch(const std::optional<Mikros>& t) {
  if (!t) return -1.0;
  return static_cast<double>(*t) / 1e6;
}

// A start up to 60 s ahead of the clock still counts, so small clock differences do not hide a
// title. The upper bound `sek` itself is excluded.
bool kuerzlich(const std::optional<Mikros>& start, Mikros jetzt, double sek) {
  if (!start) return false;
  const double alter = static_cast<double>(jetzt - *start) / 1e6;
  return alter >= -60 && alter < sek;
}

// Stricter than kuerzlich about the future: a start 10 s ahead is not playing yet. An age of 359 s
// counts, 360 s does not.
bool spielt_gerade(const std::optional<Mikros>& start, Mikros jetzt) {
  if (!start) return false;
  const double alter = static_cast<double>(jetzt - *start) / 1e6;
  return alter >= 0 && alter < 360;
}

// A source without a start compares as -1, so it loses to one that has a start; if both lack it,
// the earlier one stays.
std::optional<Livestand> waehle_quelle(std::optional<Livestand> frueher,
                                       std::optional<Livestand> spaeter) {
  if (!frueher) return spaeter;
  if (!spaeter) return frueher;
  // Strictly later: on equal times the earlier source stays.
  if (epoch(spaeter->start) > epoch(frueher->start)) return spaeter;
  return frueher;
}

namespace {

// An empty string is sent as null too, so the page has one form for a missing value.
Json opt(const std::optional<std::string>& s) {
  return s && !s->empty() ? Json(*s) : Json(nullptr);
}

Json letzte_json(const std::vector<LiveTitel>& l) {
  Json a = Json::array();
  for (const auto& t : l) {
    Json o;
    o["artist"] = keys::saeubere_anzeige(t.artist);
    o["title"] = keys::saeubere_anzeige(t.title);
    a.push_back(std::move(o));
  }
  return a;
}

// Whether `wort` occurs in artist, blank, title with A-Z lower-cased.
bool enthaelt_ascii_klein(std::string_view artist, std::string_view title, std::string_view wort) {
  // The joined text is read by index instead of being built for every entry. For "Ab" and "C", n
  // is 4 and the positions read a, b, blank, c. `wort` must already be lower-cased, because
  // folding is applied to the text alone.
  const std::size_t n = artist.size() + 1 + title.size();
  auto zeichen = [&](std::size_t i) -> char {
    const char c = i < artist.size()    ? artist[i]
                   : i == artist.size() ? ' '
                                        : title[i - artist.size() - 1];
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  if (wort.size() > n) return false;
  for (std::size_t i = 0; i + wort.size() <= n; ++i) {
    std::size_t j = 0;
    while (j < wort.size() && zeichen(i + j) == wort[j]) ++j;
    if (j == wort.size()) return true;
  }
  return false;
}

// Zero and NaN both mean that no tempo is known; without one, neither jetzt_gerippe nor fuer_titel
// computes suggestions.
bool hat_tempo(const std::optional<Feature>& f) { return f && f->bpm != 0 && !std::isnan(f->bpm); }

}  // namespace

Motor::Motor(std::string db_pfad, Aussenwelt q) : db_(std::move(db_pfad)), q_(std::move(q)) {}

std::shared_ptr<const TagInfoMap> Motor::tag_info() {
  return tag_info_.holen([&] { return lade_tag_info(db_); });
}

// The exception is caught inside the builder, so a failing reader yields an empty map and callers
// need no handling of their own.
std::shared_ptr<const EnergieMap> Motor::hand() {
  return hand_.holen([&] {
    try {
      return q_.hand_energie ? q_.hand_energie() : EnergieMap{};
    } catch (const std::exception& e) {
      melde("Handenergie uebersprungen", e.what());
      return EnergieMap{};
    }
  });
}

std::shared_ptr<const EnergieMap> Motor::gemessen() {
  return gemessen_.holen([&] { return lade_energie(db_); });
}

std::shared_ptr<const NkeyPfad> Motor::nkey_pfad() {
  return nkey_pfad_.holen([&] {
    try {
      return q_.nkey_pfad ? q_.nkey_pfad() : NkeyPfad{};
    } catch (const std::exception& e) {
      melde("Dateipfade uebersprungen", e.what());
      return NkeyPfad{};
    }
  });
}

std::shared_ptr<const PfadIndex> Motor::pfad_index() {
  return pfad_index_.holen([&] {
    try {
      return q_.pfad_index ? q_.pfad_index() : PfadIndex{};
    } catch (const std::exception& e) {
      melde("Pfadindex uebersprungen", e.what());
      return PfadIndex{};
    }
  });
}

// The next access loads new maps. Their pointers differ from those kept in the derivation and the
// remembered lists, so both stop matching and are computed again.
void Motor::verwerfe_energie() {
  hand_.verwerfen();
  gemessen_.verwerfen();
}

// Without a number nobody can tell whether stored facts are still current. The callers then do
// without: jetzt_gerippe neither looks up nor remembers lists, and vorschlaege gives the reader no
// cache.
std::optional<std::uint64_t> Motor::fakten_nummer() {
  try {
    if (q_.fakten_stand) return q_.fakten_stand();
  } catch (const std::exception& e) {
    melde("Stand der Fakten unbekannt", e.what());
  }
  return std::nullopt;
}

void Motor::vorbereite(const std::shared_ptr<const Bibliothek>& bib) {
  // The caches of djay's database last: a second caller of
  // vorbereite_dateien() may take them over meanwhile.
  auto tags = tag_info();
  auto g = gemessen();
  // The empty names are no real query; the call is made for its side effect of building the
  // feature index, and the result is dropped.
  if (bib) merkmale_.feature_von(bib, "", "");
  auto h = hand();
  nkey_pfad();
  pfad_index();
  // What the scan derives, without played counts, kept aside (no request
  // sees it): the first derivation for the same objects takes it over and
  // adds the played counts.
  if (!bib) return;
  auto basis = std::make_unique<Ableitung>();
  basis->bib = bib;
  basis->tags = tags;
  basis->hand = h;
  basis->gemessen = g;
  basis->a = leite_bibliothek_ab(*bib, EnergieQuellen{h.get(), tags.get(), g.get()}, nullptr);
  // The derivation above runs without the lock, so ableitung() is not held up by it; the lock
  // covers just the handover.
  std::lock_guard<std::mutex> l(vorbereitet_m_);
  vorbereitet_ = std::move(basis);
}

// Runs through the three in the reverse order of vorbereite(), so two threads doing both at once
// start at opposite ends instead of waiting for each other on the same one.
void Motor::vorbereite_dateien() {
  pfad_index();
  nkey_pfad();
  hand();
}

std::optional<Feature> Motor::feature_von(const std::shared_ptr<const Bibliothek>& bib,
                                          const std::string& artist, const std::string& title) {
  return merkmale_.feature_von(bib, artist, title);
}

// Tries the index first, and reads the file's tags when that knows nothing. The path comes from
// the caller if given, otherwise from the key-to-path map. A feature found this way is stored in
// the database and in the index, so the file need not be read on the next poll.
std::optional<Feature> Motor::robustes_feature(const std::shared_ptr<const Bibliothek>& bib,
                                               const std::string& artist, const std::string& title,
                                               const std::optional<std::string>& pfad_arg) {
  if (auto f = feature_von(bib, artist, title)) return f;
  const std::string nk = keys::nkey(artist, title);
  std::string pfad = pfad_arg.value_or("");
  if (pfad.empty()) {
    auto m = nkey_pfad();
    auto it = m->find(nk);
    if (it == m->end()) return std::nullopt;
    pfad = it->second;
  }
  if (pfad.empty() || !q_.datei_tags) return std::nullopt;
  std::optional<DateiMerkmale> t;
  try {
    t = q_.datei_tags(pfad);
  } catch (const std::exception& e) {
    melde("Dateitags uebersprungen", e.what());
    return std::nullopt;
  }
  // A file without a usable tempo yields nothing, even if it has a key or genre: without a tempo
  // no suggestions could be computed, and an incomplete feature would be stored for good.
  if (!t || !t->bpm || *t->bpm == 0 || std::isnan(*t->bpm)) return std::nullopt;
  Feature f;
  f.bpm = *t->bpm;
  f.keyidx = keys::tonart_index_aus_text(t->tonart.value_or(""));
  if (t->genre && !t->genre->empty()) {
    f.genre = t->genre;
    f.familie = keys::familie_von(*t->genre);
  }
  // Write back, so the title is a catalogue title from now on. The database
  // and its catalogue table are never created here.
  try {
    if (fs::is_regular_file(db_)) {
      auto db = store::Db::schreiben(db_, store::BUSY_FEATURE_RUECKSCHREIBEN);
      // OR IGNORE leaves a conflicting row that is already there untouched instead of failing on
      // it.
      auto st = db.prepare(
          "INSERT OR IGNORE INTO dj_track_features (nkey, bpm, keyidx, artist, title, genre, "
          "familie) VALUES (?, ?, ?, ?, ?, ?, ?)");
      st.bind(1, std::string_view(nk));
      st.bind_real(2, f.bpm);
      st.bind_opt(3, f.keyidx);
      st.bind(4, std::string_view(artist));
      st.bind(5, std::string_view(title));
      st.bind_opt(6, f.genre);
      st.bind_opt(7, f.familie);
      st.step();
    }
  } catch (const std::exception& e) {
    // The feature still serves this process from memory.
    melde("Merkmal nicht gespeichert", e.what());
  }
  // Reached after a failed write as well, so the index knows the title for the rest of this
  // process.
  merkmale_.hinzu(artist, title, f);
  return f;
}

std::optional<std::string> Motor::familie_aus_tags(const std::string& artist,
                                                   const std::string& title) {
  auto t = tag_info();
  auto it = t->find(keys::nkey(artist, title));
  if (it == t->end()) return std::nullopt;
  return it->second.familie;
}

// A title without tags is passed on as a null pointer, leaving region_aus_info to decide what that
// means.
std::optional<std::string> Motor::region_aus_tags(const std::string& artist,
                                                  const std::string& title) {
  auto t = tag_info();
  auto it = t->find(keys::nkey(artist, title));
  return region_aus_info(it == t->end() ? nullptr : &it->second);
}

std::optional<int> Motor::energie_stufe(const std::string& nk,
                                        std::optional<std::string_view> genre) {
  // The three locals own the maps while EnergieQuellen holds bare pointers to them. Without the
  // locals, a verwerfe_energie() on another thread could free a map during the call.
  auto t = tag_info();
  auto h = hand();
  auto g = gemessen();
  return engine::energie_stufe(EnergieQuellen{h.get(), t.get(), g.get()}, nk,
                               energie_aus_genre(genre));
}

// If the session cannot be read, nothing counts as played; suggestions may then repeat titles, but
// they still appear.
Schluesselmenge Motor::session_gespielt() {
  try {
    return q_.session_gespielt ? q_.session_gespielt() : Schluesselmenge{};
  } catch (const std::exception& e) {
    melde("djay-Session uebersprungen", e.what());
    return {};
  }
}

// Reads one source and, where it names a file, replaces artist and title by those the path index
// has for it. The path is lower-cased for the lookup, so the index keys must be lower-cased as
// well. An index entry with an empty title is ignored and the source's own names stay.
std::optional<Livestand> Motor::live(const LiveLeser& leser) {
  try {
    std::optional<Livestand> l = leser.lies ? leser.lies() : std::nullopt;
    if (!l) return l;
    if (l->pfad && !l->pfad->empty()) {
      auto idx = pfad_index();
      auto it = idx->find(keys::klein(*l->pfad));
      if (it != idx->end() && !it->second.second.empty()) {
        l->artist = it->second.first;
        l->title = it->second.second;
        // The first of the recent titles gets the same names, so that the history and the running
        // title agree in the answer.
        if (!l->letzte.empty()) {
          l->letzte.front().artist = it->second.first;
          l->letzte.front().title = it->second.second;
        }
      }
    }
    return l;
  } catch (const std::exception& e) {
    melde(leser.name + " live uebersprungen", e.what());
    return std::nullopt;
  }
}

// On equal start times the reader listed first in q_.live wins, because waehle_quelle keeps the
// earlier one.
std::optional<Livestand> Motor::live_quelle() {
  std::optional<Livestand> beste;
  for (const LiveLeser& leser : q_.live) beste = waehle_quelle(std::move(beste), live(leser));
  return beste;
}

std::shared_ptr<const Motor::Ableitung> Motor::ableitung(
    const Stand& s, std::shared_ptr<const TagInfoMap> tags, std::shared_ptr<const EnergieMap> hand,
    std::shared_ptr<const EnergieMap> gemessen) {
  // The acquire pairs with the release store below, so a reader that sees the pointer also sees
  // the finished contents. Two threads may both miss and compute; each gets a valid result, and
  // the last one stored stays.
  auto a = ableitung_.load(std::memory_order_acquire);
  // Comparing pointers is enough because the cached entry keeps its objects alive: a new object
  // cannot take the address of one still held here.
  if (a && a->bib == s.bib && a->tags == tags && a->hand == hand && a->gemessen == gemessen &&
      a->gespielt == s.gespielt)
    return a;
  auto neu = std::make_shared<Ableitung>();
  neu->bib = s.bib;
  neu->tags = tags;
  neu->hand = hand;
  neu->gemessen = gemessen;
  neu->gespielt = s.gespielt;
  static const Bibliothek leer;
  const Bibliothek& bib = s.bib ? *s.bib : leer;
  std::unique_ptr<Ableitung> basis;
  {
    std::lock_guard<std::mutex> l(vorbereitet_m_);
    if (vorbereitet_ && vorbereitet_->bib == s.bib && vorbereitet_->tags == tags &&
        vorbereitet_->hand == hand && vorbereitet_->gemessen == gemessen)
      basis = std::move(vorbereitet_);
    // Dropped on a mismatch too: the prepared part gets one chance, and keeping it would hold on
    // to a library that may have been replaced.
    vorbereitet_.reset();
  }
  if (basis) {
    // Derived ahead without played counts (at start, while the memories
    // were read): only they are added.
    neu->a = std::move(basis->a);
    zaehle_gespielt(neu->a, bib, s.gespielt.get());
  } else {
    neu->a = leite_bibliothek_ab(bib, EnergieQuellen{hand.get(), tags.get(), gemessen.get()},
                                 s.gespielt.get());
  }
  std::shared_ptr<const Ableitung> fertig = std::move(neu);
  ableitung_.store(fertig, std::memory_order_release);
  return fertig;
}

namespace {
// Whether two entries were computed from the same objects and database state.
template <class G>
bool gleiche_quellen(const G& a, const G& b) {
  // Compares identity, not contents: an equal library loaded again counts as different. The facts
  // number covers changes in the database that no pointer shows.
  return a.fakten == b.fakten && a.stand.bib == b.stand.bib &&
         a.stand.speicher == b.stand.speicher && a.stand.gemeinsam == b.stand.gemeinsam &&
         a.stand.gespielt == b.stand.gespielt && a.tags == b.tags && a.hand == b.hand &&
         a.gemessen == b.gemessen;
}
}  // namespace

// `k` must carry the sources as well as the title, family choice and played set, since entries
// whose sources differ from it are erased here. The search runs from the newest entry back.
std::shared_ptr<const Motor::Gemerkt> Motor::gemerkt(const Gemerkt& k) {
  std::lock_guard l(gemerkt_m_);
  // Entries of replaced objects never match again; dropping them lets a
  // replaced library go.
  std::erase_if(gemerkt_, [&](const auto& g) { return !gleiche_quellen(*g, k); });
  for (auto it = gemerkt_.rbegin(); it != gemerkt_.rend(); ++it) {
    const Gemerkt& g = **it;
    if (g.lauf == k.lauf && g.genre_wahl == k.genre_wahl && g.gespielt == k.gespielt) return *it;
  }
  return nullptr;
}

// Entries are appended, so the first is the oldest: with four held, a fifth pushes out the first.
// Two requests that missed at once may store the same key twice, which costs a place but does no
// harm to lookups.
void Motor::merke(std::shared_ptr<const Gemerkt> g) {
  // One entry per open page's family choice is plenty; the oldest goes.
  constexpr std::size_t HOECHSTENS = 4;
  std::lock_guard l(gemerkt_m_);
  std::erase_if(gemerkt_, [&](const auto& e) { return !gleiche_quellen(*e, *g); });
  if (gemerkt_.size() >= HOECHSTENS) gemerkt_.erase(gemerkt_.begin());
  gemerkt_.push_back(std::move(g));
}

// Hands a reader to one caller alone, who returns it through gib_zurueck(). Taking it out of the
// list under the lock keeps two requests from sharing one.
std::unique_ptr<FaktenLeser> Motor::leihe_leser() {
  const auto datei = datei_identitaet(db_);
  {
    std::lock_guard l(leser_m_);
    // A kept reader of a file since replaced (or removed) reads the old one.
    std::erase_if(leser_, [&](const auto& r) { return r->datei() != datei; });
    if (!leser_.empty()) {
      auto r = std::move(leser_.back());
      leser_.pop_back();
      return r;
    }
  }
  // Opened after the lock is released, so a slow open does not hold up other requests.
  return std::make_unique<FaktenLeser>(db_);
}

void Motor::gib_zurueck(std::unique_ptr<FaktenLeser> r) {
  // As many as requests run at once, within reason; one that found no
  // database or tables is opened afresh next time.
  constexpr std::size_t HOECHSTENS = 8;
  if (!r) return;
  r->abschliessen();
  if (!r->vollstaendig() || !r->datei()) return;
  std::lock_guard l(leser_m_);
  // With eight already waiting, the reader is not stored and is destroyed with `r`.
  if (leser_.size() < HOECHSTENS) leser_.push_back(std::move(r));
}

Vorschlaege Motor::vorschlaege(const Stand& s, const Laufend& lauf,
                               const std::optional<std::vector<std::string>>& genre_wahl,
                               const Schluesselmenge* gespielt, bool mit_curveball,
                               std::vector<Vorschlag>* curveball,
                               std::optional<std::uint64_t> fakten_nr) {
  // These locals and `abl` must live until the end of the method, because `sicht` refers to their
  // contents through bare pointers.
  auto tags = tag_info();
  auto h = hand();
  auto g = gemessen();
  std::unique_ptr<FaktenLeser> fakten = leihe_leser();
  // The facts number tells the shared cache which state of the database its contents belong to.
  if (fakten) fakten->nutze_cache(fakten_nr ? &fakten_cache_ : nullptr, fakten_nr.value_or(0));
  // Returns the reader on every way out, including an exception. It is declared after `fakten` and
  // so destroyed before it, while the reference is still valid.
  struct Rueckgabe {
    Motor* m;
    std::unique_ptr<FaktenLeser>& l;
    ~Rueckgabe() { m->gib_zurueck(std::move(l)); }
  } rueckgabe{this, fakten};
  VorschlagSicht sicht;
  sicht.bib = s.bib.get();
  sicht.speicher = s.speicher.get();
  sicht.gemeinsam = s.gemeinsam.get();
  sicht.gespielt = s.gespielt.get();
  sicht.energie = EnergieQuellen{h.get(), tags.get(), g.get()};
  sicht.fakten = fakten.get();
  auto abl = ableitung(s, tags, h, g);
  sicht.ableitung = &abl->a;
  // A copy, because the genre is filled in from the index here. jetzt_gerippe puts the same genre
  // into its key, so a changed genre does not match remembered lists.
  Laufend l = lauf;
  if (s.bib)
    if (auto f = feature_von(s.bib, lauf.artist, lauf.title)) l.genre = f->genre;
  Vorschlaege v = engine::vorschlaege(sicht, l, genre_wahl, 30, gespielt);
  if (mit_curveball && curveball) *curveball = curveball_liste(sicht, l, gespielt, 20);
  return v;
}

Json Motor::energie_des_laufenden(const Stand& s, const std::string& artist,
                                  const std::string& title) {
  // The genre comes from the index, which by now also holds a title that robustes_feature has just
  // read from its file.
  std::optional<std::string> genre;
  if (s.bib)
    if (auto f = feature_von(s.bib, artist, title)) genre = f->genre;
  std::optional<int> e = energie_stufe(keys::nkey(artist, title), genre);
  return e ? Json(*e) : Json(nullptr);
}

// Builds the whole answer except the three lists. If `listen` is set on return, their places hold
// null and the caller fills them from it; if it is null, they hold empty arrays or, in the waiting
// answer, are absent. `listen` must be null on entry, since the waiting answer and a title without
// tempo leave it untouched.
Json Motor::jetzt_gerippe(const Stand& s, const std::optional<std::vector<std::string>>& genre_wahl,
                          std::shared_ptr<const Gemerkt>& listen) {
  std::optional<Livestand> src = live_quelle();
  const Mikros jetzt = q_.uhr ? q_.uhr() : jetzt_mikros();
  // A source whose last start is too old still gives its name and its recent titles, but no
  // running title.
  if (!src || !kuerzlich(src->start, jetzt)) {
    Json w;
    w["ok"] = true;
    w["titel"] = nullptr;
    w["warten"] = true;
    w["quelle"] = src ? Json(src->quelle) : Json(nullptr);
    w["familien"] = familien_json();
    w["letzte"] = src ? letzte_json(src->letzte) : Json::array();
    return w;
  }
  std::optional<Feature> f = robustes_feature(s.bib, src->artist, src->title, src->pfad);
  Laufend lauf;
  lauf.artist = src->artist;
  lauf.title = src->title;
  if (f) {
    lauf.bpm = f->bpm;
    lauf.tonart_index = f->keyidx;
    lauf.fam = f->familie;
  }
  std::optional<std::string> genre = f ? f->genre : std::nullopt;
  // The feature's family comes first and the tags fill in when it is missing or empty. The region
  // has the last word: "afrofrench" sets the family to "afro" whatever was found before.
  if (!lauf.fam || lauf.fam->empty()) lauf.fam = familie_aus_tags(src->artist, src->title);
  if (region_aus_tags(src->artist, src->title) == "afrofrench") lauf.fam = "afro";

  std::size_t anzahl = 0;
  if (hat_tempo(f)) {
    // The learned database's state first: a change after it makes the next
    // poll compute again.
    const std::optional<std::uint64_t> fakten = fakten_nummer();
    // The key is filled before computing and becomes the stored entry afterwards, so it records
    // the very objects it was looked up with.
    Gemerkt k;
    if (fakten) {
      k.lauf = lauf;
      if (auto fg = feature_von(s.bib, lauf.artist, lauf.title)) k.lauf.genre = fg->genre;
      k.genre_wahl = genre_wahl;
      k.gespielt = src->gespielt;
      k.stand = s;
      k.tags = tag_info();
      k.hand = hand();
      k.gemessen = gemessen();
      k.fakten = *fakten;
    }
    listen = fakten ? gemerkt(k) : nullptr;
    if (!listen) {
      std::vector<Vorschlag> cb;
      Vorschlaege v = vorschlaege(s, lauf, genre_wahl, &src->gespielt, true, &cb, fakten);
      // Kept as finished JSON text, so a repeated poll can insert the lists without building or
      // serialising them again.
      k.vorschlaege = json_text(liste_json(v.haupt));
      k.mein_stil = json_text(liste_json(v.mein_stil));
      k.curveball = json_text(liste_json(cb, true));
      k.anzahl = v.haupt.size();
      auto neu = std::make_shared<const Gemerkt>(std::move(k));
      // Without a facts number the entry serves this answer alone and is not remembered.
      if (fakten) merke(neu);
      listen = std::move(neu);
    }
    anzahl = listen->anzahl;
  }
  // In place of the lists: null while `listen` holds them, else empty.
  const Json platz = listen ? Json(nullptr) : Json::array();

  const std::string a = keys::saeubere_anzeige(src->artist);
  const std::string t = keys::saeubere_anzeige(src->title);
  Json titel;
  titel["artist"] = a;
  titel["title"] = t;
  // trim removes the blank that would be left over when artist or title is empty.
  titel["such"] = trim(a + " " + t);
  titel["bpm"] = hat_tempo(f) ? Json(bpm_gerundet(f->bpm)) : Json(nullptr);
  titel["key"] = opt(keys::camelot(lauf.tonart_index));
  titel["genre"] = opt(genre);
  titel["familie"] = opt(lauf.fam);
  titel["energie"] = energie_des_laufenden(s, src->artist, src->title);

  Json j;
  j["ok"] = true;
  j["curveball"] = platz;
  j["quelle"] = src->quelle;
  j["titel"] = std::move(titel);
  j["familien"] = familien_json();
  j["genre_wahl"] = genre_wahl ? Json(*genre_wahl) : Json(nullptr);
  j["spielt"] = spielt_gerade(src->start, jetzt);
  j["letzte"] = letzte_json(src->letzte);
  // jetzt_text searches for this field and the next as one piece of text. A field put between
  // them, or a change of their order, would make that search fail.
  j["vorschlaege"] = platz;
  j["mein_stil"] = platz;
  j["anzahl"] = anzahl;
  return j;
}

// The structured form of the answer: the stored texts are parsed back into values. jetzt_text
// avoids this step.
Json Motor::jetzt(const Stand& s, const std::optional<std::vector<std::string>>& genre_wahl) {
  std::shared_ptr<const Gemerkt> listen;
  Json j = jetzt_gerippe(s, genre_wahl, listen);
  if (listen) {
    j["curveball"] = Json::parse(listen->curveball);
    j["vorschlaege"] = Json::parse(listen->vorschlaege);
    j["mein_stil"] = Json::parse(listen->mein_stil);
  }
  return j;
}

// Gives the same answer as jetzt() but as text, inserting the stored lists directly. Without lists
// the skeleton is already complete.
std::string Motor::jetzt_text(const Stand& s,
                              const std::optional<std::vector<std::string>>& genre_wahl) {
  std::shared_ptr<const Gemerkt> listen;
  Json j = jetzt_gerippe(s, genre_wahl, listen);
  std::string t = json_text(j);
  if (!listen) return t;
  // Outside a string every quote is bare, inside one escaped: the places
  // jetzt_gerippe left are found by their keys. "curveball" follows "ok";
  // the last two stand before "anzahl", the last field.
  constexpr std::string_view VORN = "\"curveball\":null";
  constexpr std::string_view HINTEN = "\"vorschlaege\":null,\"mein_stil\":null";
  const std::size_t v = t.find(VORN), h = t.rfind(HINTEN);
  std::string aus;
  aus.reserve(t.size() + listen->curveball.size() + listen->vorschlaege.size() +
              listen->mein_stil.size());
  // The 4 is the length of "null": the copy ends right after the colon, and the stored list takes
  // the place of the null.
  aus.append(t, 0, v + VORN.size() - 4);
  aus += listen->curveball;
  // Copies what lies between the two places: from behind the first null up to the key
  // "vorschlaege".
  aus.append(t, v + VORN.size(), h - v - VORN.size());
  aus += "\"vorschlaege\":";
  aus += listen->vorschlaege;
  aus += ",\"mein_stil\":";
  aus += listen->mein_stil;
  aus.append(t, h + HINTEN.size(), std::string::npos);
  return aus;
}

// Suggestions for a title chosen by name instead of heard live. It uses the index alone and reads
// no file tags, takes the played titles from the session, leaves out the curveball list and does
// not use the remembered lists. Without a tempo the lists stay empty and hat_bpm is false.
Json Motor::fuer_titel(const Stand& s, const std::string& artist, const std::string& title,
                       const std::optional<std::vector<std::string>>& genre_wahl) {
  std::optional<Feature> f = feature_von(s.bib, artist, title);
  Laufend lauf;
  lauf.artist = artist;
  lauf.title = title;
  if (f) {
    lauf.bpm = f->bpm;
    lauf.tonart_index = f->keyidx;
    lauf.fam = f->familie;
  }
  if (!lauf.fam || lauf.fam->empty()) lauf.fam = familie_aus_tags(artist, title);
  if (region_aus_tags(artist, title) == "afrofrench") lauf.fam = "afro";
  Vorschlaege v;
  if (hat_tempo(f)) {
    Schluesselmenge gespielt = session_gespielt();
    v = vorschlaege(s, lauf, genre_wahl, &gespielt, false, nullptr, fakten_nummer());
  }
  Json titel;
  titel["artist"] = keys::saeubere_anzeige(artist);
  titel["title"] = keys::saeubere_anzeige(title);
  titel["bpm"] = hat_tempo(f) ? Json(bpm_gerundet(f->bpm)) : Json(nullptr);
  titel["key"] = opt(keys::camelot(lauf.tonart_index));
  titel["genre"] = opt(f ? f->genre : std::nullopt);
  titel["familie"] = opt(lauf.fam);
  titel["energie"] = energie_des_laufenden(s, artist, title);
  Json j;
  j["ok"] = true;
  j["titel"] = std::move(titel);
  j["vorschlaege"] = liste_json(v.haupt);
  j["mein_stil"] = liste_json(v.mein_stil);
  j["anzahl"] = v.haupt.size();
  j["hat_bpm"] = hat_tempo(f);
  return j;
}

namespace {

// A library title as the search and the key lists show it.
Json titel_json(const BibEintrag& e) {
  const std::string a = keys::saeubere_anzeige(e.artist);
  const std::string t = keys::saeubere_anzeige(e.title);
  Json h;
  h["artist"] = a;
  h["title"] = t;
  h["such"] = trim(a + " " + t);
  h["bpm"] = e.bpm == 0 ? Json(nullptr) : Json(bpm_gerundet(e.bpm));
  h["key"] = opt(e.camelot());
  // A missing genre is an empty string here, unlike the null used for a running title.
  h["genre"] = e.genre.value_or("");
  return h;
}

}  // namespace

// Finds entries that contain every word of the query somewhere in artist and title, in any order
// and also inside words: "ye burna" finds "Burna Boy", "Ye". Hits come in library order up to
// `limit`, and a query under two characters finds nothing.
Json suche_bibliothek(const Bibliothek& bib, const std::string& q, std::size_t limit) {
  Json treffer = Json::array();
  const std::string s = keys::klein(trim(q));
  if (anzahl_zeichen(s) < 2) return treffer;
  std::vector<std::string> woerter;
  {
    // Split by code point rather than byte, so that blanks outside ASCII separate words too.
    std::u32string wort;
    for (char32_t c : zu_u32(s)) {
      if (ist_leerraum(c)) {
        if (!wort.empty()) woerter.push_back(zu_utf8(wort));
        wort.clear();
      } else {
        wort.push_back(c);
      }
    }
    // The last word has no blank after it and must be added here.
    if (!wort.empty()) woerter.push_back(zu_utf8(wort));
  }
  std::string text;
  for (const auto& e : bib) {
    if (treffer.size() >= limit) break;
    // Artist, blank, title, lower-cased; an entry of ASCII alone is compared
    // in place.
    const bool ascii = keys::ist_ascii(e.artist) && keys::ist_ascii(e.title);
    if (!ascii) text = keys::klein(e.artist + " " + e.title);
    bool alle = true;
    for (const auto& w : woerter)
      if (!(ascii ? enthaelt_ascii_klein(e.artist, e.title, w)
                  : text.find(w) != std::string::npos)) {
        alle = false;
        break;
      }
    if (!alle) continue;
    treffer.push_back(titel_json(e));
  }
  return treffer;
}

// Counts the titles per key and, if `key` is given, lists that key's titles as well; "ohne"
// selects those without a key. Keys that do not occur get no group.
Json tonarten_bibliothek(const Bibliothek& bib, const std::string& key, std::size_t limit) {
  std::map<std::string, long> anzahl;
  long ohne = 0;
  for (const auto& e : bib)
    if (auto c = e.camelot())
      ++anzahl[*c];
    else
      ++ohne;
  Json gruppen = Json::array();
  // Counting through the numbers gives the order 1A, 1B, 2A up to 12B; the map's own text order
  // would put 10A before 1A.
  for (int n = 1; n <= 12; ++n)
    for (const char* ring : {"A", "B"}) {
      const std::string k = std::to_string(n) + ring;
      auto it = anzahl.find(k);
      if (it == anzahl.end()) continue;
      Json g;
      g["key"] = k;
      g["anzahl"] = it->second;
      gruppen.push_back(std::move(g));
    }
  Json j;
  j["ok"] = true;
  j["gruppen"] = std::move(gruppen);
  j["ohne_anzahl"] = ohne;
  if (key.empty()) return j;
  std::vector<const BibEintrag*> wahl;
  for (const auto& e : bib)
    if (key == "ohne" ? !e.camelot() : e.camelot() == key) wahl.push_back(&e);
  // Slowest first, and equal tempos keep library order. Sorting comes before the cut at `limit`,
  // so the slowest titles are the ones kept; those with tempo 0 stand at the front.
  std::stable_sort(wahl.begin(), wahl.end(),
                   [](const BibEintrag* a, const BibEintrag* b) { return a->bpm < b->bpm; });
  Json titel = Json::array();
  for (std::size_t i = 0; i < wahl.size() && i < limit; ++i) titel.push_back(titel_json(*wahl[i]));
  j["key"] = key;
  j["titel"] = std::move(titel);
  return j;
}

}  // namespace kelvo::engine
