// Genre family, energy level and region of a title from the DJ's own
// knowledge: the tags of curated playlists (track_tags), the hand marks in
// djay, the genre text and the audio measurement (track_energie), plus the
// per-title facts the suggestions show (online_info, track_anlass).
//
// The pure functions here raise nothing and may be called from any thread.
// The loaders open the learned database read-only per call and close it
// right after; a missing file or table gives what was read up to the
// failure (usually nothing), reported on the error stream (base/meldung.h),
// and never raises.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/json.h"
#include "store/db.h"

namespace kelvo::engine {

// Region tag -> family id; other regions give no family.
std::optional<std::string> region_zu_fam(std::string_view region);
// Regions fine enough to match titles on (bikutsi, afrofrench, ... deutsch).
bool ist_spezifische_region(std::string_view region);
// afro, latin, reggae: suggested without a target family only when proven.
bool ist_regional_fam(std::string_view fam);

// Weights by tag name, in the order the stored JSON object lists them.
using Gewichte = std::vector<std::pair<std::string, double>>;

// What the playlist tags say about one title.
struct TagInfo {
  std::optional<std::string> staerkste;  // region with the greatest weight, first of equals
  std::optional<std::string> familie;    // region_zu_fam(staerkste)
  std::vector<std::string> regionen;     // every region tag
  Gewichte stimmungen;
  Gewichte phasen;
};
// Library title key -> tag information; titles with all three maps empty are
// not listed.
using TagInfoMap = std::unordered_map<std::string, TagInfo>;

// A tag-weight JSON column: NULL, text that is not a JSON object, or
// non-numeric weights count as empty / 0.
Gewichte gewichte_aus_json(const std::optional<std::string>& text);
// Tag information of one row's three columns; none when all three are empty.
std::optional<TagInfo> tag_info_aus(const Gewichte& regionen, const Gewichte& stimmungen,
                                    const Gewichte& phasen);
// Every row of track_tags as tag information. Never raises.
TagInfoMap lade_tag_info(const std::string& db_pfad);

// "hit" from 200 000 listeners, "bekannt" from 20 000, else none (also for a
// missing count or 0).
std::optional<std::string> hit_stufe(std::optional<std::int64_t> hoerer);

// The specific region of a title's tag information: "afrofrench" when its
// regions include it, else its strongest region when that is specific, else
// none (also without tag information).
std::optional<std::string> region_aus_info(const TagInfo* info);

// Energy level from a genre text: the first group of substrings found in the
// lower-cased genre decides (so "trap" before "rap", "dancehall" before
// "dance"); none when nothing matches.
std::optional<int> energie_aus_genre(std::optional<std::string_view> genre);
// Energy level from the moods and phases of a title's tags; none without tag
// information or when neither side counts.
std::optional<int> energie_aus_tags(const TagInfo* info);

// Online facts of a title.
struct OnlineFakt {
  std::optional<std::int64_t> jahr;
  std::optional<std::int64_t> hoerer;
};
// Every online_info row: library title key -> (jahr, hoerer).
std::unordered_map<std::string, OnlineFakt> lade_online_info(const std::string& db_pfad);
// Library title key -> (region map, phase map, mood map) of every track_tags row.
struct TagKarten {
  Gewichte regionen, phasen, stimmungen;
};
std::unordered_map<std::string, TagKarten> lade_tags(const std::string& db_pfad);
// Occasion profile of a title: keys hochzeit, geburtstag, club, firma, phase.
Json anlass_json(store::Stmt& st, int erste_spalte);
// Occasion title key -> occasion profile of every track_anlass row.
std::unordered_map<std::string, Json> lade_anlass(const std::string& db_pfad);
// Library title key -> measured level (track_energie rows with stufe).
std::unordered_map<std::string, int> lade_energie(const std::string& db_pfad);

// Online facts and occasion profiles already read, for one state number of
// the learned database (a number that changes with the file's signature):
// a key read before is not read again while the number stays. Emptied when
// the number changes, and when it holds too many keys.
struct FaktenCache {
  static constexpr std::size_t HOECHSTENS = 20000;  // keys per table
  std::mutex m;
  std::optional<std::uint64_t> stand;
  std::unordered_map<std::string, OnlineFakt> online;
  std::unordered_map<std::string, std::optional<Json>> anlass;
};

// Reads the online facts and the occasion profile of single titles through
// one prepared statement each, on one read-only connection. Gives exactly
// what the whole-table loaders give for the key; a missing database or table
// gives none for every title. The lookups up to `abschliessen` share one read
// transaction, so they see one state of the database and take its lock
// once. Not shared between threads at once.
class FaktenLeser {
 public:
  explicit FaktenLeser(const std::string& db_pfad);
  ~FaktenLeser();
  // The lookups until the next call go through `cache` for state number
  // `stand` (null: none). The state is taken before the first lookup.
  void nutze_cache(FaktenCache* cache, std::uint64_t stand);
  OnlineFakt online(const std::string& nk);
  // The occasion profile under the occasion title key, or none.
  std::optional<Json> anlass(const std::string& akey);
  // Ends the read transaction; the next lookup starts a new one.
  void abschliessen();
  // Whether the database and both tables were there, so that keeping the
  // reader for later requests is worth it.
  bool vollstaendig() const { return online_ && anlass_; }
  // The identity (device, inode) of the file opened, when one was.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> datei() const { return datei_; }

 private:
  void beginne();
  std::optional<store::Db> db_;
  std::optional<store::Stmt> online_;
  std::optional<store::Stmt> anlass_;
  bool offen_ = false;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> datei_;
  FaktenCache* cache_ = nullptr;
  std::uint64_t stand_ = 0;
};

// The identity (device, inode) of the file at `pfad`; none when missing.
std::optional<std::pair<std::uint64_t, std::uint64_t>> datei_identitaet(const std::string& pfad);

}  // namespace kelvo::engine
