// Clients of the public music-information services and the loader of the
// program's own title catalogue.
//
// Last.fm gives similar titles and, per title, listeners, plays and tags;
// MusicBrainz the earliest release year of a recording; Deezer a year and a
// genre through the album that carries a title. Every request is a plain GET
// answering JSON; only Last.fm needs a key. The clients keep no state between
// calls, so request threads of the service and the worker threads of the bulk
// run use them at once without a lock.
//
// Hosts, key, contact address and the learned database come from the
// program's settings: its main (or the service's load) hands them to this
// module once through `setze_netz`, before the first request; the module
// reads no environment.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/json.h"
#include "djay/katalog_neu.h"
#include "konfig/einstellungen.h"

namespace kelvo::online {

// Tempo tolerance of the discovery, as a share of the running tempo.
inline constexpr double BPM_TOLERANZ = 0.08;
// Stored online facts without a year are looked up again after this many days.
inline constexpr int FRISCH_TAGE = 120;
// Title-info lookups of one discovery run.
inline constexpr int MAX_NEU_PRO_LAUF = 18;

// Timing of the requests. The defaults are the real ones; tests shorten the
// time-out and the pause and record the waits instead of sleeping.
struct NetzTakt {
  double zeitlimit_s = 12.0;  // per try, connecting and reading
  double pause_s = 0.8;       // between failed tries
  // Every wait of this module goes through here (null: really sleep).
  std::function<void(double)> schlafen;
};

// What the clients of this process use: the hosts and contact address, the
// Last.fm key (empty: none) and the learned database.
struct Netz {
  konfig::Hosts hosts;
  std::string lastfm_key;
  std::string db;
  // The parts of a program's settings that the clients use.
  static Netz aus(const konfig::Einstellungen& e);
};
// The clients' configuration (a copy). Any thread.
Netz netz();
// Replaces it; called once at start by the program (tests: per case), before
// requests run. Any thread.
void setze_netz(Netz n);

// "Kelvo-Music/0.3 ( <contact> )" with the configured contact address. Any
// thread.
std::string user_agent();

// The learned database of the configuration. Any thread.
std::string db_pfad();

// The current timing (a copy). Any thread.
NetzTakt netz_takt();
// Replaces the timing; meant for tests and benchmarks, before requests run.
void setze_netz_takt(NetzTakt t);
// Waits `sekunden` through the configured sleeper. Any thread.
void schlafe(double sekunden);

// The Last.fm key of the configuration; empty when none. Any thread.
std::string lastfm_key();
// Whether lastfm_key() is not empty. Any thread.
bool hat_schluessel();

// GET with up to `versuche` tries (User-Agent only, time-out per try, a pause
// after every failed try but the last). Any failure counts alike: no
// connection, time-out, status 400 or above, a body that is not JSON. Returns
// the parsed answer, or an empty object when every try failed (reported on
// the error stream with the host and the kind of the last failure). Raises
// nothing. Any thread.
Json hole(const std::string& url, int versuche = 3);
// As hole, but none when every try failed (for callers that must tell a
// failure from an empty answer).
std::optional<Json> hole_oder_nichts(const std::string& url, int versuche = 3);

// Percent-encoding of names and search texts in URLs: letters, digits and
// "-._~/" stay, every other UTF-8 byte becomes %XX (upper-case hex).
std::string url_teil(std::string_view s);

// A name cleaned for a Last.fm search: trimmed, a leading track number
// ("12. ", "04 ", "3) ", "7- ") removed once, then the leading run of
// characters that are neither word characters nor "(" removed, trimmed
// again. None counts as empty. Pure; any thread.
std::string saeubere_fuer_lastfm(std::optional<std::string_view> s);

struct Aehnlich {
  std::string artist;
  std::string title;
  double match = 0;
};

// Up to `n` titles similar to the given one, in Last.fm's order (cleaned
// names are asked; pairs with an empty artist or title are left out). Empty
// without a key (no request) or when the request failed. Any thread.
std::vector<Aehnlich> aehnliche(const std::string& artist, const std::string& title, int n = 40);

// Online facts of a title: the title info record of Last.fm and, read back
// from the store, the other columns of online_info.
struct Info {
  std::optional<std::int64_t> hoerer;
  std::optional<std::int64_t> abspielungen;
  std::vector<std::string> tags;
  std::optional<int> jahr;
  std::optional<std::string> jahr_quelle;
  std::optional<std::string> genre_online;
  std::optional<std::string> key_camelot;
  std::optional<std::int64_t> bpm;
  // Only set on records read back from online_info.
  std::optional<std::string> nkey, artist, title;
  std::optional<double> energie;
  std::optional<std::string> quelle, geholt_am;
};

// Decade table: tag -> first year of the decade ("80s" -> 1980).
std::optional<int> dekade(std::string_view tag);
// The title info record built from Last.fm's `track` object (lowercased
// tags, listeners and plays as whole numbers, decade year, first genre tag).
// Pure; any thread.
Info info_aus_track(const Json& track);

// Title info of Last.fm for the names as given. Without a key an empty record
// and no request; a failed request or an unknown title gives a record with
// every field none and no tags. Any thread.
Info track_info(const std::string& artist, const std::string& title);

// The earliest release year MusicBrainz knows for the recording, or none.
// Any thread.
std::optional<int> musicbrainz_jahr(const std::string& artist, const std::string& title);
// The release year of the album Deezer finds for the title (0 for Deezer's
// "0000-00-00"), or none. Any thread.
std::optional<int> deezer_jahr(const std::string& artist, const std::string& title);
// The first genre name of the album Deezer finds for the title, or none.
// Any thread.
std::optional<std::string> deezer_genre(const std::string& artist, const std::string& title);

// One title of the catalogue (dj_track_features).
struct KatalogEintrag {
  std::optional<double> bpm;
  std::optional<int> keyidx;
  std::string artist;
  std::string title;
};

// The catalogue: library title key -> entry, in the order the table yields.
class Katalog {
 public:
  void neu(std::string nkey, KatalogEintrag e);
  const KatalogEintrag* finde(const std::string& nkey) const;
  const std::vector<std::pair<std::string, KatalogEintrag>>& reihe() const { return reihe_; }
  std::size_t size() const { return reihe_.size(); }

 private:
  std::vector<std::pair<std::string, KatalogEintrag>> reihe_;
  std::unordered_map<std::string, std::size_t> index_;
};

// Reads every row of dj_track_features of the learned database (read-only).
// Raises store::DbFehler when the file or the table is missing. Any thread.
Katalog lade_katalog(const std::string& pfad = db_pfad());

// The catalogue entry of the title's library key, or null.
const KatalogEintrag* nachschlagen(const Katalog& k, std::string_view artist,
                                   std::string_view title);

// The catalogue run's online genre source: Last.fm's track information.
// genre_online raises std::runtime_error when the request failed after all
// its tries (the run then does not count the title as asked). Any thread.
class LastfmGenre : public djay::GenreQuelle {
 public:
  bool hat_schluessel() const override;
  std::optional<std::string> genre_online(const std::string& artist,
                                          const std::string& title) override;
};

}  // namespace kelvo::online
