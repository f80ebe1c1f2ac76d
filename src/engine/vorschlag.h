// Next-title suggestions and the curveball list.
//
// `vorschlaege` scans the whole library list once per call: it drops the
// running title (also with its artist written differently), titles of the
// current set and titles that fail the family gate and the tempo-or-key
// gate; grades the rest into five colour grades; marks transitions the DJ
// (bewaehrt) or the back office's collective (gemeinsam) has played; and
// sorts by region match, energy closeness, grade, proven status and tempo
// distance. `curveball_liste` offers harmonic titles of other families.
//
// Both functions read only what they are given (VorschlagSicht), raise
// nothing, and may run on any number of threads at once on the same objects.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/json.h"
#include "engine/bibliothek.h"
#include "engine/energie.h"
#include "engine/gedaechtnisbild.h"

namespace kelvo::engine {

// The family choice vocabulary, in the order of the choice buttons.
struct FamilienEintrag {
  std::string_view id, name;
};
extern const std::array<FamilienEintrag, 10> FAMILIEN;
// FAMILIEN as a list of objects id, name.
Json familien_json();
// Index of a family id in FAMILIEN; -1 for none or empty, FAMILIE_ANDERE
// for a family outside the table.
inline constexpr std::int8_t FAMILIE_ANDERE = 100;
std::int8_t familien_nr(const std::optional<std::string>& fam);

// Colour grades in sort order (the value is the rank).
enum class Farbe { perfekt = 0, passt = 1, tonart = 2, ok = 3, wechsel = 4 };
std::string_view farbe_text(Farbe f);

// Relative tempo distance, half and double tempo counting as the same; at
// most 9.9.
double tempo_abstand(double cur_bpm, double bpm);
// Grade of a candidate: very close tempo is dt <= 0.06, close dt <= 0.1.
Farbe stufe_fuer(double dt, bool harm, bool exakt, bool genre_ok);
// Energy closeness: 0 when either level is missing, else 0 / 1 / 2 for a
// difference up to 1 / up to 3 / above.
int energie_naehe(std::optional<int> laufend, std::optional<int> eintrag);
// Whether two key indexes are harmonic in Camelot notation (a missing key
// never is).
bool harmonische_tonarten(std::optional<int> a, std::optional<int> b);
// Tempo as shown: nearest integer, exact halves to even.
long bpm_gerundet(double bpm);

// The sources of the energy level, in order of trust.
struct EnergieQuellen {
  const std::unordered_map<std::string, int>* hand = nullptr;
  const TagInfoMap* tags = nullptr;
  const std::unordered_map<std::string, int>* gemessen = nullptr;
};
// The first source that gives a level (not 0): the hand mark, the tags, the
// genre level `genre_stufe`, the measurement.
std::optional<int> energie_stufe(const EnergieQuellen& q, const std::string& nk,
                                 std::optional<int> genre_stufe);

// What the scan needs per library list, derived once for a list and the
// memories of the moment (tag information, energy sources, played counts),
// so a request looks nothing up by text while it scans. The per-entry
// fields sit in contiguous arrays in library order, so the scan reads a few
// bytes per title instead of the whole entry.
struct BibAbleitung {
  // Title keys numbered in library order: equal keys share a number.
  std::unordered_map<std::string_view, std::uint32_t> schluessel_nr_von;  // title key -> number
  std::vector<std::uint32_t> schluessel_nr;                               // by entry
  std::vector<const std::string*> region;  // by number: the specific region, or null
  std::vector<std::uint32_t> region_nr;    // by number: the region numbered, 0 for none
  std::unordered_map<std::string_view, std::uint32_t> region_nr_von;  // region -> its number
  std::vector<std::int8_t> energie;          // by entry: energie_stufe, 0 for none
  std::vector<long> gespielt;                // by number: the played count (GespieltNk)
  std::vector<double> bpm;                   // by entry
  std::vector<std::int8_t> tonart;           // by entry: key index 0-23, KEINE, AUSSEN
  std::vector<std::int8_t> fam_nr;           // by entry: BibEintrag::fam_nr
  std::vector<std::uint32_t> titel_h;        // by entry: BibEintrag::title_h, cut to 32 bits
  static constexpr std::int8_t KEINE = -1;   // no key
  static constexpr std::int8_t AUSSEN = 24;  // a stored index outside 0-23
};
// Derives for `bib`; the result points into `bib` and into the tag
// information, which must outlive it.
BibAbleitung leite_bibliothek_ab(const Bibliothek& bib, const EnergieQuellen& energie,
                                 const GespieltNk* gespielt);
// Sets `a.gespielt` anew from `gespielt` (none: all 0), for the list `a`
// was derived from; the rest of `a` does not depend on it.
void zaehle_gespielt(BibAbleitung& a, const Bibliothek& bib, const GespieltNk* gespielt);
// The specific region of a title's tag information (see region_aus_info),
// pointing into it; null for none.
const std::string* region_zeiger(const TagInfo* info);

// What one call reads: the objects a request took once at its start.
struct VorschlagSicht {
  const Bibliothek* bib = nullptr;
  const Gedaechtnisbild* speicher = nullptr;  // followers (folgt, folgt_nk)
  const Gemeinsam* gemeinsam = nullptr;       // the collective memory
  const GespieltNk* gespielt = nullptr;       // played counts
  EnergieQuellen energie;                     // energy sources (tags also give regions)
  FaktenLeser* fakten = nullptr;              // online facts and occasion profiles; null: none
  // Derived from the objects above; null: derived by the call itself.
  const BibAbleitung* ableitung = nullptr;
};

// The running title.
struct Laufend {
  std::string artist, title;  // as the live source gives them
  double bpm = 0;
  std::optional<int> tonart_index;
  std::optional<std::string> fam;
  std::optional<std::string> genre;  // of its feature, for its energy level
  bool operator==(const Laufend&) const = default;
};

struct Vorschlag {
  const BibEintrag* e = nullptr;
  Farbe farbe = Farbe::wechsel;
  bool bewaehrt = false;
  long gemeinsam = 0;
  bool genrematch = false;
  bool region_match = false;
  std::optional<int> energie;
  long gespielt = 0;
  OnlineFakt fakt;
  std::optional<Json> anlass;
  bool harm = false;
  double dt = 0;
};

struct Vorschlaege {
  std::vector<Vorschlag> haupt;  // vorschlaege
  std::vector<Vorschlag> mein_stil;
};

using Schluesselmenge = std::unordered_set<std::string>;

Vorschlaege vorschlaege(const VorschlagSicht& s, const Laufend& lauf,
                        const std::optional<std::vector<std::string>>& genre_wahl,
                        std::size_t limit = 30, const Schluesselmenge* schon_gespielt = nullptr);

std::vector<Vorschlag> curveball_liste(const VorschlagSicht& s, const Laufend& lauf,
                                       const Schluesselmenge* schon_gespielt = nullptr,
                                       std::size_t limit = 20);

// The records as the answers carry them (keys in their fixed order).
Json vorschlag_json(const Vorschlag& v);
Json curveball_json(const Vorschlag& v);
Json liste_json(const std::vector<Vorschlag>& l, bool curveball = false);

}  // namespace kelvo::engine
