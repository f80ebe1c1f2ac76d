// The engine as the service runs it: the now-playing answer, suggestions for
// any title, search and the learning status, with the lazily built caches
// they share (tag information, energy levels, hand energy, path indexes,
// feature index).
//
// A request takes the published objects once (Stand) and hands them in; the
// engine keeps no reference to them between calls, except that the feature
// index is built from the library list the first lookup sees and is then
// kept for the life of the engine. Every member may be called from any
// number of request threads at once; the caches are shared with atomic
// lookup and insertion and no lock is held while one is built.
//
// Where the outside sources are read (djay, Serato, audio files, the clock)
// is given by Aussenwelt, so tests can run the engine without a DJ program.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>
#include "base/geteilt.h"

#include "base/json.h"
#include "base/plattform.h"
#include "base/zeit.h"
#include "engine/bibliothek.h"
#include "engine/energie.h"
#include "engine/faul.h"
#include "engine/gedaechtnisbild.h"
#include "engine/merkmal.h"
#include "engine/vorschlag.h"
#include "konfig/programm.h"

namespace kelvo::engine {

// The published objects one request works on.
struct Stand {
  std::shared_ptr<const Bibliothek> bib;
  std::shared_ptr<const Gedaechtnisbild> speicher;  // the transition memory (gesamt, folgt)
  std::shared_ptr<const Gemeinsam> gemeinsam;       // the collective memory
  std::shared_ptr<const GespieltNk> gespielt;       // played counts
};

using konfig::Livestand;
using konfig::LiveTitel;

// Tempo, key text and genre read from an audio file's tags.
struct DateiMerkmale {
  std::optional<double> bpm;
  std::optional<std::string> tonart;
  std::optional<std::string> genre;
};

using PfadIndex = konfig::DateiNamen;
using NkeyPfad = konfig::TitelDateien;
using EnergieMap = std::unordered_map<std::string, int>;

// One DJ program's live reading: its newest title, names as the program
// gives them. `name` names the program in error lines ("djay", "Serato").
struct LiveLeser {
  std::string name;
  std::function<std::optional<Livestand>()> lies;
};

// What the engine reads from outside: the DJ programs' live titles, djay's
// running set and hand marks, the audio files' places and tags, the clock and
// the learned database's state. Each may raise; the engine treats a raising
// part as absent (or empty) and reports it on the error stream
// (base/meldung.h).
struct Aussenwelt {
  // The DJ programs in their order of precedence: of equal start times the
  // earlier in this list wins.
  std::vector<LiveLeser> live;
  std::function<Schluesselmenge()> session_gespielt;  // djay's current set
  std::function<EnergieMap()> hand_energie;           // djay's hand marks
  std::function<NkeyPfad()> nkey_pfad;                // library title key -> audio file
  std::function<PfadIndex()> pfad_index;              // lower-cased audio path -> (artist, title)
  std::function<std::optional<DateiMerkmale>(const std::string&)> datei_tags;
  std::function<Mikros()> uhr = jetzt_mikros;  // now, UTC
  // A number that changes whenever the learned database (online facts,
  // occasion profiles) may have changed. Without it /jetzt keeps nothing
  // between calls.
  std::function<std::uint64_t()> fakten_stand;
};

// Seconds since the epoch of a start time, or -1.0 without one.
double epoch(const std::optional<Mikros>& t);
// Whether a title that started at `start` counts as fresh: -60 s <= age < sek.
bool kuerzlich(const std::optional<Mikros>& start, Mikros jetzt, double sek = 900);
// Whether it counts as playing now: 0 s <= age < 360 s.
bool spielt_gerade(const std::optional<Mikros>& start, Mikros jetzt);
// The source that started last; on equal times the earlier one.
std::optional<Livestand> waehle_quelle(std::optional<Livestand> frueher,
                                       std::optional<Livestand> spaeter);

// Search hits: every word of the lower-cased query in "artist title"
// (lower-cased), in library order, at most `limit`. Fewer than 2 characters
// give none.
Json suche_bibliothek(const Bibliothek& bib, const std::string& q, std::size_t limit = 40);

// The library by Camelot key: `gruppen`, every key with titles and its count
// (1A, 1B, 2A … 12B), and `ohne_anzahl`, the titles without a key. With a
// `key` ("ohne" for the titles without one) also `key` and `titel`: that
// key's titles as the search shows them, slowest first (equal tempos in
// library order), at most `limit`.
Json tonarten_bibliothek(const Bibliothek& bib, const std::string& key = "",
                         std::size_t limit = 300);

class Motor {
 public:
  Motor(std::string db_pfad, Aussenwelt q);

  // The now-playing answer.
  Json jetzt(const Stand& s, const std::optional<std::vector<std::string>>& genre_wahl);
  // The same answer as JSON text, equal to json_text(jetzt(...)); the lists
  // kept from an earlier poll go in as the text they were kept as, so an
  // unchanged poll neither copies nor writes them again.
  std::string jetzt_text(const Stand& s, const std::optional<std::vector<std::string>>& genre_wahl);
  // Suggestions for any title (no file fallback, no curveballs).
  Json fuer_titel(const Stand& s, const std::string& artist, const std::string& title,
                  const std::optional<std::vector<std::string>>& genre_wahl);

  std::optional<Feature> feature_von(const std::shared_ptr<const Bibliothek>& bib,
                                     const std::string& artist, const std::string& title);
  // The feature, else from the audio file's tags (given path, else the path
  // djay's library knows), then written back into the catalogue.
  std::optional<Feature> robustes_feature(const std::shared_ptr<const Bibliothek>& bib,
                                          const std::string& artist, const std::string& title,
                                          const std::optional<std::string>& pfad = std::nullopt);
  std::optional<std::string> familie_aus_tags(const std::string& artist, const std::string& title);
  std::optional<std::string> region_aus_tags(const std::string& artist, const std::string& title);
  std::optional<int> energie_stufe(const std::string& nk, std::optional<std::string_view> genre);
  // The energy level of a running or chosen title (its key and its library
  // genre, as the suggestions compare with it); null when unknown.
  Json energie_des_laufenden(const Stand& s, const std::string& artist, const std::string& title);
  Schluesselmenge session_gespielt();

  // One program's newest title; for an audio file djay's library knows, with
  // djay's names. None when the program has none or its reading fails.
  std::optional<Livestand> live(const LiveLeser& leser);
  // The title that started last over every program.
  std::optional<Livestand> live_quelle();

  // `fakten_nr`: the learned database's state number taken at the start of
  // the request (fakten_nummer()); the facts of the suggestions are kept
  // for it. None: every fact is read.
  Vorschlaege vorschlaege(const Stand& s, const Laufend& lauf,
                          const std::optional<std::vector<std::string>>& genre_wahl,
                          const Schluesselmenge* gespielt, bool mit_curveball,
                          std::vector<Vorschlag>* curveball,
                          std::optional<std::uint64_t> fakten_nr);
  // Aussenwelt::fakten_stand, none when it is missing or fails (reported).
  std::optional<std::uint64_t> fakten_nummer();

  // The refresh thread drops the hand marks and the measured levels.
  void verwerfe_energie();

  // Builds the caches the requests share that depend on no memory, before
  // any request needs them: the tag information, the energy levels, the
  // path indexes, the feature index of `bib` and what the scan derives from
  // them (the played counts are filled in when the memories are there).
  // Raises what building one of them raises.
  void vorbereite(const std::shared_ptr<const Bibliothek>& bib);
  // Of these, the caches read from the DJ programs' files (path indexes,
  // hand-marked energy), in the opposite order: a second thread calling it
  // beside vorbereite() shares the work (a cache being built by the other
  // is waited for, not built twice).
  void vorbereite_dateien();

  const std::string& db_pfad() const { return db_; }

 private:
  std::shared_ptr<const TagInfoMap> tag_info();
  std::shared_ptr<const EnergieMap> hand();
  std::shared_ptr<const EnergieMap> gemessen();
  std::shared_ptr<const NkeyPfad> nkey_pfad();
  std::shared_ptr<const PfadIndex> pfad_index();

  // What the scan derives from one library list and the memories of the
  // moment; rebuilt when any of them is replaced.
  struct Ableitung {
    std::shared_ptr<const Bibliothek> bib;
    std::shared_ptr<const TagInfoMap> tags;
    std::shared_ptr<const EnergieMap> hand, gemessen;
    std::shared_ptr<const GespieltNk> gespielt;
    BibAbleitung a;
  };
  std::shared_ptr<const Ableitung> ableitung(const Stand& s, std::shared_ptr<const TagInfoMap> tags,
                                             std::shared_ptr<const EnergieMap> hand,
                                             std::shared_ptr<const EnergieMap> gemessen);

  // The suggestion lists of a recent /jetzt with everything they were
  // computed from: the running title as derived, the family choice, the
  // current set, the published objects, the caches and the learned
  // database's state. A poll that finds all of them equal answers with the
  // kept lists.
  struct Gemerkt {
    Laufend lauf;
    std::optional<std::vector<std::string>> genre_wahl;
    Schluesselmenge gespielt;
    Stand stand;
    std::shared_ptr<const TagInfoMap> tags;
    std::shared_ptr<const EnergieMap> hand, gemessen;
    std::uint64_t fakten = 0;
    // The lists as JSON text (json_text).
    std::string vorschlaege, mein_stil, curveball;
    std::size_t anzahl = 0;
  };
  // The answer of jetzt() with null in place of the three lists, which come
  // in `listen`; none when the lists are empty (and filled in) or absent.
  Json jetzt_gerippe(const Stand& s, const std::optional<std::vector<std::string>>& genre_wahl,
                     std::shared_ptr<const Gemerkt>& listen);
  std::shared_ptr<const Gemerkt> gemerkt(const Gemerkt& schluessel);
  void merke(std::shared_ptr<const Gemerkt> g);

  std::string db_;
  Aussenwelt q_;
  GeteilterZeiger<const Ableitung> ableitung_;
  // A derivation without played counts made by vorbereite(), for the next
  // ableitung() of the same objects to take over.
  std::mutex vorbereitet_m_;
  std::unique_ptr<Ableitung> vorbereitet_;
  Faul<TagInfoMap> tag_info_;
  Faul<EnergieMap> hand_;
  Faul<EnergieMap> gemessen_;
  Faul<NkeyPfad> nkey_pfad_;
  Faul<PfadIndex> pfad_index_;
  MerkmalIndex merkmale_;
  // Readers of the learned database kept between requests: a request
  // borrows one and gives it back with its read transaction ended.
  std::unique_ptr<FaktenLeser> leihe_leser();
  void gib_zurueck(std::unique_ptr<FaktenLeser> l);
  std::mutex leser_m_;
  std::vector<std::unique_ptr<FaktenLeser>> leser_;
  // The facts the borrowed readers found, for the learned database's state
  // number (Aussenwelt::fakten_stand); without that number nothing is kept.
  FaktenCache fakten_cache_;

  std::mutex gemerkt_m_;
  std::vector<std::shared_ptr<const Gemerkt>> gemerkt_;  // newest last, a few
};

}  // namespace kelvo::engine
