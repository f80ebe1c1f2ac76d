/*
 * Ranks library titles as followers of a running title and turns the results into JSON. Both list
 * functions first resolve the text lookups (running title, followers, played titles) into marks by
 * title number, then scan the arrays of a BibAbleitung in library order and offer what passes
 * their gates to a bounded heap. The hits kept there become Vorschlag records, and facts are read
 * only after the cut to the limit. The derivation must belong to the scanned library, because its
 * arrays are indexed by entry position. Records point into that library, so it must outlive their
 * conversion to JSON.
 */
#include "engine/vorschlag.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "base/text.h"
#include "engine/merkmal.h"
#include "keys/schluessel.h"

namespace kelvo::engine {

// The position is the family number used in BibAbleitung::fam_nr and as a bit position in Ziel and
// regional(). Reordering changes those numbers, and the table has to stay within 32 entries and
// below FAMILIE_ANDERE.
const std::array<FamilienEintrag, 10> FAMILIEN = {{
    {"afro", "Afro"},
    {"rap", "Hip-Hop"},
    {"rnb", "R&B"},
    {"pop", "Pop"},
    {"edm", "Dance"},
    {"latin", "Latin"},
    {"reggae", "Reggae"},
    {"funk", "Funk/Disco"},
    {"rock", "Rock"},
    {"schlager", "Schlager"},
}};

Json familien_json() {
  Json l = Json::array();
  for (const auto& f : FAMILIEN) {
    Json o;
    o["id"] = f.id;
    o["name"] = f.name;
    l.push_back(std::move(o));
  }
  return l;
}

std::string_view farbe_text(Farbe f) {
  switch (f) {
    case Farbe::perfekt:
      return "perfekt";
    case Farbe::passt:
      return "passt";
    case Farbe::tonart:
      return "tonart";
    case Farbe::ok:
      return "ok";
    case Farbe::wechsel:
      return "wechsel";
  }
  // Reached only for a value outside the enumerators, which a cast from a number can produce.
  return "wechsel";
}

// Takes the smallest of three distances. For 100 against 206 the factors 1, 0.5 and 2 give 1.06,
// 0.03 and 3.12, so the result is 0.03. A zero or NaN tempo leaves the start value 9.9, because
// std::min keeps its first argument when the second is NaN.
double tempo_abstand(double cur_bpm, double bpm) {
  double best = 9.9;
  for (double f : {1.0, 0.5, 2.0}) best = std::min(best, std::fabs(bpm * f / cur_bpm - 1));
  return best;
}

// The order of the tests decides: at dt 0.08 a title with a fitting key and a fitting family gets
// tonart, since that test comes before ok. Above 0.1 neither key nor family helps and the grade is
// wechsel.
Farbe stufe_fuer(double dt, bool harm, bool exakt, bool genre_ok) {
  const bool sehr_nah = dt <= 0.06;
  const bool nah = dt <= 0.1;
  const bool tonart = harm || exakt;
  if (genre_ok && sehr_nah && tonart) return Farbe::perfekt;
  if (genre_ok && sehr_nah) return Farbe::passt;
  if (tonart && nah) return Farbe::tonart;
  if (genre_ok && nah) return Farbe::ok;
  return Farbe::wechsel;
}

namespace {

// Harmonic test by key index, computed once for all 24 x 24 pairs.
const std::array<std::array<bool, 24>, 24>& harm_tabelle() {
  // A function-local static is initialised once even when several threads arrive together, so
  // later reads need no lock.
  static const auto t = [] {
    std::array<std::array<bool, 24>, 24> t{};
    for (int a = 0; a < 24; ++a)
      for (int b = 0; b < 24; ++b) t[a][b] = keys::harmonisch(*keys::camelot(a), *keys::camelot(b));
    return t;
  }();
  return t;
}

bool gueltig(std::optional<int> tonart_index) {
  return tonart_index && *tonart_index >= 0 && *tonart_index < 24;
}

bool hat(const std::optional<std::string>& s) { return s && !s->empty(); }

// Null stands both for no tag map and for an unknown key. The pointer leads into the map and holds
// only while that element exists.
const TagInfo* info_von(const TagInfoMap* tags, const std::string& nk) {
  if (!tags) return nullptr;
  auto it = tags->find(nk);
  return it == tags->end() ? nullptr : &it->second;
}

// The online facts and the occasion profile of a record, read for the records
// that are returned.
void fakten_fuellen(FaktenLeser* f, std::vector<Vorschlag>& l) {
  if (!f) return;
  for (auto& v : l) {
    v.fakt = f->online(v.e->nkey);
    v.anlass = f->anlass(keys::anlass_titelkey(v.e->artist, v.e->title));
  }
}

}  // namespace

// A missing level gives 0 and so does not push a title down. Only `laufend` treats 0 as missing;
// an entry without a level has to arrive as nullopt, because 5 against a literal 0 would give 2.
int energie_naehe(std::optional<int> laufend, std::optional<int> eintrag) {
  if (!laufend || *laufend == 0 || !eintrag) return 0;
  const int d = std::abs(*laufend - *eintrag);
  if (d <= 1) return 0;
  if (d <= 3) return 1;
  return 2;
}

bool harmonische_tonarten(std::optional<int> a, std::optional<int> b) {
  if (!a || !b) return false;
  if (gueltig(a) && gueltig(b)) return harm_tabelle()[*a][*b];
  // A stored index outside 0-23 still has a code; compare the codes.
  return keys::harmonisch(*keys::camelot(a), *keys::camelot(b));
}

namespace {
// Whether two keys have the same Camelot code.
bool gleiche_tonart(std::optional<int> a, std::optional<int> b) {
  if (!a || !b) return false;
  if (gueltig(a) && gueltig(b)) return *a == *b;
  return *keys::camelot(a) == *keys::camelot(b);
}
}  // namespace

// nearbyint follows the current rounding mode; halves go to even only under the default one.
long bpm_gerundet(double bpm) { return static_cast<long>(std::nearbyint(bpm)); }

// A stored 0 counts as no answer and passes on to the next source: with a hand mark of 0, no tag
// level, genre level 9 and a measured 4 the result is 9.
std::optional<int> energie_stufe(const EnergieQuellen& q, const std::string& nk,
                                 std::optional<int> genre_stufe) {
  if (q.hand) {
    auto it = q.hand->find(nk);
    if (it != q.hand->end() && it->second != 0) return it->second;
  }
  if (auto t = energie_aus_tags(info_von(q.tags, nk)); t && *t != 0) return t;
  if (genre_stufe && *genre_stufe != 0) return genre_stufe;
  if (q.gemessen) {
    auto it = q.gemessen->find(nk);
    if (it != q.gemessen->end() && it->second != 0) return it->second;
  }
  return std::nullopt;
}

// The search is linear over ten entries. "pop" gives 3, and an unknown id gives 100, which no
// table position can reach.
std::int8_t familien_nr(const std::optional<std::string>& fam) {
  if (!fam || fam->empty()) return -1;
  for (std::size_t i = 0; i < FAMILIEN.size(); ++i)
    if (FAMILIEN[i].id == *fam) return static_cast<std::int8_t>(i);
  return FAMILIE_ANDERE;
}

// "afrofrench" anywhere in the list wins over the strongest region. The loop variable must stay a
// reference, since its address is returned.
const std::string* region_zeiger(const TagInfo* info) {
  if (!info) return nullptr;
  for (const auto& r : info->regionen)
    if (r == "afrofrench") return &r;
  if (info->staerkste && ist_spezifische_region(*info->staerkste)) return &*info->staerkste;
  return nullptr;
}

namespace {
// Folds every index outside 0-23 into one code, so AUSSEN alone does not tell two such keys apart;
// LaufTonart goes back to the stored index for them.
std::int8_t tonart_code(std::optional<int> tonart_index) {
  if (!tonart_index) return BibAbleitung::KEINE;
  return gueltig(tonart_index) ? static_cast<std::int8_t>(*tonart_index) : BibAbleitung::AUSSEN;
}
}  // namespace

// Fields by entry are filled for each position, fields by number only at the first entry of a key.
// Keys x, y, x give the numbers 0, 1, 0 and a `region` of size 2.
BibAbleitung leite_bibliothek_ab(const Bibliothek& bib, const EnergieQuellen& energie,
                                 const GespieltNk* gespielt) {
  BibAbleitung a;
  const std::size_t n = bib.size();
  a.schluessel_nr_von.reserve(n);
  a.schluessel_nr.assign(n, 0);
  a.region.reserve(n);
  a.region_nr.reserve(n);
  a.energie.assign(n, 0);
  a.bpm.resize(n);
  a.tonart.resize(n);
  a.fam_nr.resize(n);
  a.titel_h.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const BibEintrag& e = bib[i];
    a.bpm[i] = e.bpm;
    a.tonart[i] = tonart_code(e.keyidx);
    a.fam_nr[i] = e.fam_nr;
    a.titel_h[i] = e.title_h;
    // Taken per entry, because the genre level belongs to the entry and may differ between entries
    // that share a key.
    if (auto g = energie_stufe(energie, e.nkey, e.energie_genre))
      a.energie[i] = static_cast<std::int8_t>(*g);
    // `region` grows by one element per new key, so its size is the next free number. The map
    // holds views of the entries' nkey texts, so changing the library invalidates them.
    auto [it, neu] =
        a.schluessel_nr_von.try_emplace(e.nkey, static_cast<std::uint32_t>(a.region.size()));
    a.schluessel_nr[i] = it->second;
    if (!neu) continue;
    const std::string* region = region_zeiger(info_von(energie.tags, e.nkey));
    a.region.push_back(region);
    // Region numbers start at 1, which keeps 0 free for no region. A region seen before keeps its
    // first number, since try_emplace leaves an existing element alone.
    std::uint32_t rn = 0;
    if (region)
      rn = a.region_nr_von
               .try_emplace(*region, static_cast<std::uint32_t>(a.region_nr_von.size() + 1))
               .first->second;
    a.region_nr.push_back(rn);
  }
  zaehle_gespielt(a, bib, gespielt);
  return a;
}

// `region` has one element per distinct key, which gives the size here. The loop stops once each
// number has had its turn: with numbers 0, 1, 0, 2 the third entry is skipped and the fourth is
// counted.
void zaehle_gespielt(BibAbleitung& a, const Bibliothek& bib, const GespieltNk* gespielt) {
  a.gespielt.assign(a.region.size(), 0);
  if (!gespielt) return;
  // Numbers were given in library order, so an entry with the next number
  // is the first of its key.
  std::uint32_t naechste = 0;
  for (std::size_t i = 0; i < bib.size() && naechste < a.gespielt.size(); ++i) {
    if (a.schluessel_nr[i] != naechste) continue;
    if (auto g = gespielt->find(bib[i].nkey); g != gespielt->end())
      a.gespielt[naechste] = g->second;
    ++naechste;
  }
}

namespace {

// The DJ's target families as table bits plus the ids outside the table.
struct Ziel {
  std::uint32_t bits = 0;
  std::vector<std::string> andere;
  bool leer() const { return bits == 0 && andere.empty(); }
  // `fam_nr` is the entry's family number; the entry is read only for a
  // family outside the table.
  bool enthaelt(std::int8_t fam_nr, const BibEintrag& e) const {
    // Must come first, since shifting by a negative number is undefined.
    if (fam_nr < 0) return false;
    if (fam_nr < static_cast<std::int8_t>(FAMILIEN.size())) return (bits >> fam_nr) & 1u;
    // Reads the family text, so an entry numbered beyond the table must have `familie` set.
    return std::find(andere.begin(), andere.end(), *e.familie) != andere.end();
  }
};

// {"rap", "pop"} sets bits 1 and 3, so `bits` is 10. Empty ids are dropped, so a choice made only
// of them yields a target that contains no title.
Ziel ziel_aus(const std::vector<std::string>& l) {
  Ziel z;
  for (const auto& f : l) {
    const std::int8_t n = familien_nr(f);
    if (n >= 0 && n < static_cast<std::int8_t>(FAMILIEN.size()))
      z.bits |= 1u << n;
    else if (n == FAMILIE_ANDERE)
      z.andere.push_back(f);
  }
  return z;
}

bool regional(std::int8_t fam_nr) {
  // The table bits of the regional families, found once by their ids.
  static const std::uint32_t bits = [] {
    std::uint32_t b = 0;
    for (std::size_t i = 0; i < FAMILIEN.size(); ++i)
      if (ist_regional_fam(FAMILIEN[i].id)) b |= 1u << i;
    return b;
  }();
  return fam_nr >= 0 && fam_nr < static_cast<std::int8_t>(FAMILIEN.size()) &&
         ((bits >> fam_nr) & 1u);
}

// The running key against every key code of the prepared arrays: harmonic
// and same code for KEINE and 0-23; a code AUSSEN is compared through the
// entry's stored index.
struct LaufTonart {
  std::optional<int> index;
  // The loop fills slots 0 to 24 for the codes -1 to 23. Code 24 is AUSSEN and is answered from
  // the entry's index before the arrays are read. Without a running key every slot is false.
  std::array<bool, 26> harm{}, gleich{};  // by code + 1
  explicit LaufTonart(std::optional<int> i) : index(i) {
    for (int c = -1; c < 24; ++c) {
      const std::optional<int> b = c < 0 ? std::nullopt : std::optional<int>(c);
      harm[static_cast<std::size_t>(c + 1)] = harmonische_tonarten(i, b);
      gleich[static_cast<std::size_t>(c + 1)] = gleiche_tonart(i, b);
    }
  }
  bool harmonisch(std::int8_t code, const BibEintrag& e) const {
    return code == BibAbleitung::AUSSEN ? harmonische_tonarten(index, e.keyidx)
                                        : harm[static_cast<std::size_t>(code + 1)];
  }
  bool gleich_wie(std::int8_t code, const BibEintrag& e) const {
    return code == BibAbleitung::AUSSEN ? gleiche_tonart(index, e.keyidx)
                                        : gleich[static_cast<std::size_t>(code + 1)];
  }
};

// Flags per title key for one call.
constexpr std::uint8_t GESPIELT = 1, BEWAEHRT = 2, KOLLEKTIV = 4, ANGENOMMEN = 8;

// Holds an index and plain numbers only, so moving hits inside the heap stays cheap; `energie` 0
// means no level.
struct Treffer {
  std::uint32_t idx;  // entry index: equal sort keys keep library order
  double dt;
  std::uint8_t rang;
  std::uint8_t energie_naehe;
  bool bewaehrt, kollektiv_pos, region_match, genrematch, harm;
  long gemeinsam;
  long gespielt;
  std::int8_t energie;
};

// Marks the keys of a list in `flags` by their number; the counts go to `zaehler`.
void markiere(const BibAbleitung& a, const std::unordered_map<std::string, long>& m,
              std::uint8_t bit, std::vector<std::uint8_t>& flags,
              std::unordered_map<std::uint32_t, long>* zaehler) {
  for (const auto& [k, n] : m) {
    auto it = a.schluessel_nr_von.find(k);
    if (it == a.schluessel_nr_von.end()) continue;
    flags[it->second] |= bit;
    if (zaehler) (*zaehler)[it->second] = n;
  }
}

Vorschlag als_vorschlag(const Bibliothek& bib, const Treffer& t) {
  Vorschlag v;
  v.e = &bib[t.idx];
  // Undoes the cast from Farbe to `rang` made during the scan. `fakt` and `anlass` stay at their
  // defaults until fakten_fuellen.
  v.farbe = static_cast<Farbe>(t.rang);
  v.bewaehrt = t.bewaehrt;
  v.gemeinsam = t.gemeinsam;
  v.genrematch = t.genrematch;
  v.region_match = t.region_match;
  if (t.energie != 0) v.energie = t.energie;
  v.gespielt = t.gespielt;
  v.harm = t.harm;
  v.dt = t.dt;
  return v;
}

// The first `limit` records by `kleiner` among those offered, kept while
// scanning: a max-heap of at most `limit`, so a request holds no list of all
// matches. `kleiner` must order fully (ties broken by library order), so the
// result equals a stable sort's head.
template <class K>
class Beste {
 public:
  Beste(std::size_t limit, K kleiner) : limit_(limit), kleiner_(kleiner) {
    // The reservation is capped at 64, so a very large limit does not allocate its full size up
    // front.
    heap_.reserve(std::min<std::size_t>(limit, 64));
  }
  void biete(const Treffer& t) {
    if (heap_.size() < limit_) {
      heap_.push_back(t);
      std::push_heap(heap_.begin(), heap_.end(), kleiner_);
    } else if (limit_ > 0 && kleiner_(t, heap_.front())) {
      std::pop_heap(heap_.begin(), heap_.end(), kleiner_);
      heap_.back() = t;
      std::push_heap(heap_.begin(), heap_.end(), kleiner_);
    }
  }
  // Best first.
  std::vector<Treffer> ergebnis() && {
    std::sort_heap(heap_.begin(), heap_.end(), kleiner_);
    return std::move(heap_);
  }

 private:
  std::size_t limit_;
  K kleiner_;
  std::vector<Treffer> heap_;
};

}  // namespace

// Gathers the marks first, then passes over the library once, filling two heaps. Without a
// library, or with a running tempo of 0 or NaN, both lists come back empty.
Vorschlaege vorschlaege(const VorschlagSicht& s, const Laufend& lauf,
                        const std::optional<std::vector<std::string>>& genre_wahl,
                        std::size_t limit, const Schluesselmenge* schon_gespielt) {
  Vorschlaege out;
  if (!s.bib) return out;
  const Bibliothek& bib = *s.bib;
  // Lives in this scope because `abl` may refer to it. It stays empty when the caller supplies a
  // derivation, which saves one extra pass over the library.
  BibAbleitung eigene;
  if (!s.ableitung) eigene = leite_bibliothek_ab(bib, s.energie, s.gespielt);
  const BibAbleitung& abl = s.ableitung ? *s.ableitung : eigene;

  // 2. Target families.
  const bool wahl = genre_wahl && !genre_wahl->empty();
  Ziel ziel;
  if (wahl)
    ziel = ziel_aus(*genre_wahl);
  else if (hat(lauf.fam))
    ziel = ziel_aus({*lauf.fam});
  const bool hat_ziel = wahl || hat(lauf.fam);

  // 3. The running title's keys and region.
  const std::string cur_ar_n = keys::norm_bibliothek(lauf.artist);
  const std::string cur_ti_n = keys::norm_bibliothek(lauf.title);
  const std::string run_key = cur_ar_n + "|" + cur_ti_n;
  // Has to match the way BibEintrag::title_h is computed. It only filters: equal hashes are
  // followed by a comparison of the texts.
  const std::size_t cur_ti_h = std::hash<std::string>{}(cur_ti_n);
  const std::string* run_region = region_zeiger(info_von(s.energie.tags, run_key));

  // 4. The running energy.
  const std::optional<int> run_energie =
      energie_stufe(s.energie, run_key, energie_aus_genre(lauf.genre));

  // 5. Proven followers.
  std::unordered_map<std::string, long> bewaehrt;
  if (s.speicher) {
    const std::vector<keys::Folger>* liste =
        s.speicher->folgt.finde(keys::anzeige_key(lauf.artist, lauf.title));
    // An empty list counts as not found, so the second way over the normalised key is tried as
    // well.
    if (!liste || liste->empty()) {
      liste = nullptr;
      auto it = s.speicher->folgt_nk.find(run_key);
      if (it != s.speicher->folgt_nk.end()) liste = s.speicher->folgt.finde(it->second);
    }
    if (liste)
      for (const auto& f : *liste) bewaehrt[keys::titel_nk(f.key)] = f.n;
  }
  // 6. Collective followers.
  std::unordered_map<std::string, long> kollektiv;
  if (s.gemeinsam) {
    auto it = s.gemeinsam->find(run_key);
    if (it != s.gemeinsam->end())
      for (const auto& [k, n] : it->second) kollektiv[k] = n;
  }

  // Everything looked up by key once, before the scan.
  std::vector<std::uint8_t> flags(bib.size(), 0);
  std::unordered_map<std::uint32_t, long> c_zahl;
  if (schon_gespielt)
    for (const auto& k : *schon_gespielt) {
      auto it = abl.schluessel_nr_von.find(k);
      if (it != abl.schluessel_nr_von.end()) flags[it->second] |= GESPIELT;
    }
  markiere(abl, bewaehrt, BEWAEHRT, flags, nullptr);
  markiere(abl, kollektiv, KOLLEKTIV, flags, &c_zahl);
  std::optional<std::uint32_t> lauf_schluessel_nr;
  if (auto it = abl.schluessel_nr_von.find(run_key); it != abl.schluessel_nr_von.end())
    lauf_schluessel_nr = it->second;

  // Without a usable tempo each distance would be 9.9, yet harmonic or proven titles would still
  // pass the gate, so the whole scan is skipped.
  const bool lauf_tempo = lauf.bpm != 0 && !std::isnan(lauf.bpm);
  // The main list and the style list (titles the DJ has played), chosen
  // during the scan.
  Beste haupt(limit, [](const Treffer& x, const Treffer& y) {
    auto k = [](const Treffer& t) {
      return std::make_tuple(t.region_match ? 0 : 1, t.energie_naehe, t.rang,
                             (t.bewaehrt || t.kollektiv_pos) ? 0 : 1, t.dt, t.idx);
    };
    return k(x) < k(y);
  });
  Beste stil(limit, [](const Treffer& x, const Treffer& y) {
    auto k = [](const Treffer& t) {
      // Differs from the main list in two ways: a collective follower gets no bonus, and the
      // negated count puts the most played title ahead before tempo distance is compared.
      return std::make_tuple(t.region_match ? 0 : 1, t.energie_naehe, t.rang, t.bewaehrt ? 0 : 1,
                             -t.gespielt, t.dt, t.idx);
    };
    return k(x) < k(y);
  });
  const LaufTonart ton(lauf.tonart_index);
  const auto cur_ti_h32 = static_cast<std::uint32_t>(cur_ti_h);
  // Stays 0 when no library title carries the running region; then nothing can match by region.
  std::uint32_t run_region_nr = 0;
  if (run_region)
    if (auto it = abl.region_nr_von.find(*run_region); it != abl.region_nr_von.end())
      run_region_nr = it->second;

  // 7. One pass over the library, on the prepared arrays; an entry itself is
  // read only for a possible running title and a family outside the table.
  for (std::uint32_t i = 0; i < bib.size() && lauf_tempo; ++i) {
    const std::uint32_t schluessel_nr = abl.schluessel_nr[i];
    const std::uint8_t f = flags[schluessel_nr];
    // Only an accepted entry blocks later ones with its key. If the first copy has tempo 0 and is
    // dropped, a second copy with a usable tempo still gets its chance.
    if (f & ANGENOMMEN) continue;
    if (lauf_schluessel_nr && schluessel_nr == *lauf_schluessel_nr) continue;
    // Catches the running title under another artist spelling, which has a different key. The
    // integer comparison comes first so that the entry's texts are rarely read.
    if (abl.titel_h[i] == cur_ti_h32 && bib[i].title_n() == cur_ti_n &&
        artists_ueberlappen(bib[i].artist_n(), cur_ar_n))
      continue;
    // Comes before the proven and collective marks are looked at, so neither brings a played title
    // back.
    if (f & GESPIELT) continue;
    const double bpm = abl.bpm[i];
    if (bpm == 0 || std::isnan(bpm)) continue;

    const bool p = f & BEWAEHRT;
    const bool c = f & KOLLEKTIV;
    const bool rm = run_region_nr != 0 && abl.region_nr[schluessel_nr] == run_region_nr;
    const std::int8_t fam = abl.fam_nr[i];
    const bool im_ziel = hat_ziel && ziel.enthaelt(fam, bib[i]);

    // Family gate.
    if (hat_ziel) {
      // Under the DJ's own choice only a region match gets a title of another family in. With the
      // running family as target, proven and collective followers get in too.
      if (!im_ziel && !rm && !(!wahl && (p || c))) continue;
    } else if (regional(fam) && !p) {
      continue;
    }

    // Tempo-and-key gate.
    const double dt = tempo_abstand(lauf.bpm, bpm);
    const std::int8_t code = abl.tonart[i];
    const bool harm = ton.harmonisch(code, bib[i]);
    // A clashing key alone does not exclude a title within 0.1. Beyond that it needs a harmonic
    // key, a follower mark or a region match.
    if (dt > 0.1 && !harm && !p && !c && !rm) continue;
    // Camelot codes are one per key index.
    const bool exakt = ton.gleich_wie(code, bib[i]);

    flags[schluessel_nr] |= ANGENOMMEN;
    Treffer t{};
    t.idx = i;
    t.dt = dt;
    t.genrematch = im_ziel;
    // Without a target every family counts as fitting, so such titles can still reach perfekt and
    // passt.
    t.rang = static_cast<std::uint8_t>(stufe_fuer(dt, harm, exakt, !hat_ziel || im_ziel));
    t.bewaehrt = p;
    t.gemeinsam = c ? c_zahl[schluessel_nr] : 0;
    // A collective follower stored with count 0 still passes the gates but earns no place in the
    // sort.
    t.kollektiv_pos = t.gemeinsam > 0;
    t.region_match = rm;
    t.energie = abl.energie[i];
    t.energie_naehe = static_cast<std::uint8_t>(
        energie_naehe(run_energie, t.energie ? std::optional<int>(t.energie) : std::nullopt));
    t.gespielt = abl.gespielt[schluessel_nr];
    t.harm = harm;
    haupt.biete(t);
    if (t.gespielt > 0) stil.biete(t);
  }

  for (const Treffer& t : std::move(haupt).ergebnis()) out.haupt.push_back(als_vorschlag(bib, t));
  for (const Treffer& t : std::move(stil).ergebnis())
    out.mein_stil.push_back(als_vorschlag(bib, t));

  fakten_fuellen(s.fakten, out.haupt);
  fakten_fuellen(s.fakten, out.mein_stil);
  return out;
}

// Stricter than the main scan: a harmonic key, a distance up to 0.1 and a known other family are
// all required, and followers or regions rescue nothing.
std::vector<Vorschlag> curveball_liste(const VorschlagSicht& s, const Laufend& lauf,
                                       const Schluesselmenge* schon_gespielt, std::size_t limit) {
  std::vector<Vorschlag> out;
  if (!s.bib || lauf.bpm == 0 || std::isnan(lauf.bpm) || !hat(lauf.fam)) return out;
  if (!lauf.tonart_index) return out;  // nothing is harmonic with a missing key
  const Bibliothek& bib = *s.bib;
  BibAbleitung eigene;
  if (!s.ableitung) eigene = leite_bibliothek_ab(bib, s.energie, s.gespielt);
  const BibAbleitung& abl = s.ableitung ? *s.ableitung : eigene;

  const std::string run_key = keys::nkey(lauf.artist, lauf.title);
  std::optional<std::uint32_t> lauf_schluessel_nr;
  if (auto it = abl.schluessel_nr_von.find(run_key); it != abl.schluessel_nr_von.end())
    lauf_schluessel_nr = it->second;
  // Marks played titles before the scan and accepted ones during it, since both are skipped in the
  // same way.
  std::vector<char> aus(bib.size(), 0);
  if (schon_gespielt)
    for (const auto& k : *schon_gespielt)
      if (auto it = abl.schluessel_nr_von.find(k); it != abl.schluessel_nr_von.end())
        aus[it->second] = 1;
  const std::int8_t run_fam = familien_nr(lauf.fam);
  const LaufTonart ton(lauf.tonart_index);

  Beste beste(limit, [](const Treffer& x, const Treffer& y) {
    return std::make_tuple(x.rang, x.dt, x.idx) < std::make_tuple(y.rang, y.dt, y.idx);
  });
  for (std::uint32_t i = 0; i < bib.size(); ++i) {
    const std::int8_t fam = abl.fam_nr[i];
    if (fam < 0) continue;
    // Families outside the table share one number, so two of them are told apart by their texts.
    if (fam == run_fam && (run_fam != FAMILIE_ANDERE || *bib[i].familie == *lauf.fam)) continue;
    const std::uint32_t schluessel_nr = abl.schluessel_nr[i];
    if ((lauf_schluessel_nr && schluessel_nr == *lauf_schluessel_nr) || aus[schluessel_nr])
      continue;
    const double bpm = abl.bpm[i];
    if (bpm == 0 || std::isnan(bpm)) continue;
    const std::int8_t code = abl.tonart[i];
    if (!ton.harmonisch(code, bib[i])) continue;
    const double dt = tempo_abstand(lauf.bpm, bpm);
    if (dt > 0.1) continue;
    aus[schluessel_nr] = 1;
    Treffer t{};
    t.idx = i;
    t.dt = dt;
    // Harmonic and family are passed as true, so within the 0.1 cut only two grades can result:
    // perfekt up to 0.06, tonart above.
    t.rang = static_cast<std::uint8_t>(stufe_fuer(dt, true, ton.gleich_wie(code, bib[i]), true));
    t.gespielt = abl.gespielt[schluessel_nr];
    t.harm = true;
    beste.biete(t);
  }
  for (const Treffer& t : std::move(beste).ergebnis()) out.push_back(als_vorschlag(bib, t));
  fakten_fuellen(s.fakten, out);
  return out;
}

namespace {

Json opt(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }
template <class T>
Json opt_zahl(const std::optional<T>& s) {
  return s ? Json(*s) : Json(nullptr);
}

void kopf(Json& j, const BibEintrag& e) {
  const std::string a = keys::saeubere_anzeige(e.artist);
  const std::string t = keys::saeubere_anzeige(e.title);
  j["artist"] = a;
  j["title"] = t;
  // The joined text may begin or end with a space when one part is empty, hence the trim.
  j["such"] = trim(a + " " + t);
  j["bpm"] = bpm_gerundet(e.bpm);
  j["key"] = opt(e.camelot());
  j["genre"] = e.genre.value_or("");
  j["fam"] = e.familie.value_or("");
  // Holds the place of this key in the output order; the callers then overwrite the value.
  j["farbe"] = nullptr;
}

}  // namespace

Json vorschlag_json(const Vorschlag& v) {
  Json j;
  kopf(j, *v.e);
  j["farbe"] = farbe_text(v.farbe);
  j["bewaehrt"] = v.bewaehrt;
  j["gemeinsam"] = v.gemeinsam;
  j["genrematch"] = v.genrematch;
  j["region_match"] = v.region_match;
  j["energie"] = opt_zahl(v.energie);
  j["gespielt"] = v.gespielt;
  j["jahr"] = opt_zahl(v.fakt.jahr);
  j["hit"] = opt(hit_stufe(v.fakt.hoerer));
  j["hoerer"] = opt_zahl(v.fakt.hoerer);
  j["anlass"] = v.anlass ? *v.anlass : Json(nullptr);
  j["harm"] = v.harm;
  return j;
}

// Leaves out the collective, region and energy fields, which curveball_liste does not fill. The
// constants hold because its titles come from another family and are harmonic.
Json curveball_json(const Vorschlag& v) {
  Json j;
  kopf(j, *v.e);
  j["farbe"] = farbe_text(v.farbe);
  j["bewaehrt"] = false;
  j["genrematch"] = false;
  j["gespielt"] = v.gespielt;
  j["jahr"] = opt_zahl(v.fakt.jahr);
  j["hit"] = opt(hit_stufe(v.fakt.hoerer));
  j["hoerer"] = opt_zahl(v.fakt.hoerer);
  j["anlass"] = v.anlass ? *v.anlass : Json(nullptr);
  j["harm"] = true;
  return j;
}

Json liste_json(const std::vector<Vorschlag>& l, bool curveball) {
  Json a = Json::array();
  for (const auto& v : l) a.push_back(curveball ? curveball_json(v) : vorschlag_json(v));
  return a;
}

}  // namespace kelvo::engine
