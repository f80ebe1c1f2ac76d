/*
 * Talks to Last.fm, MusicBrainz and Deezer and turns their answers into similar titles, years,
 * genres and listener counts. Each client builds an address from the current settings, fetches it
 * through one shared request function with retries, and picks its fields leniently, so a failed
 * request mostly looks like an answer without facts. Settings and request timing are process-wide
 * values behind two separate locks and are handed out as copies. A catalogue of library titles,
 * loaded from the database and looked up by title key, completes it.
 */
#include "online/klienten.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "base/http.h"
#include "base/json.h"
#include "base/meldung.h"
#include "base/text.h"
#include "base/zahl.h"
#include "keys/schluessel.h"
#include "store/db.h"

namespace kelvo::online {
namespace {

// Guards the timing alone; the settings have their own lock, and no function here holds both at
// once.
std::mutex takt_mu;
NetzTakt& takt_roh() {
  static NetzTakt t;
  return t;
}
std::mutex netz_mu;
// A function-local static is built on first use, so it is ready even when another global's
// start-up code asks for it.
Netz& netz_roh() {
  static Netz n;
  return n;
}

// The hosts are read anew on each call, so setze_netz takes effect with the next request.
std::string lastfm_basis() { return netz().hosts.lastfm; }
std::string musicbrainz_basis() { return netz().hosts.musicbrainz; }
std::string deezer_basis() { return netz().hosts.deezer; }

// A JSON value as text the way the services mean it: strings as they are,
// numbers in their decimal form; anything else empty.
std::string als_text(const Json& j) {
  if (j.is_string()) return j.get<std::string>();
  if (j.is_number_integer()) return std::to_string(j.get<std::int64_t>());
  if (j.is_number_unsigned()) return std::to_string(j.get<std::uint64_t>());
  if (j.is_number_float()) {
    double d = j.get<double>();
    // Whole floats lose their fraction, so 3.0 gives "3" and can serve as an id. The bound of 1e15
    // keeps the cast well inside 64 bits; 2.5 falls through to the JSON form.
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15)
      return std::to_string(static_cast<std::int64_t>(d));
    return j.dump();
  }
  return "";
}

// A list of elements; a single object (as the services send for one
// element) counts as a list of one.
std::vector<const Json*> elemente(const Json& j) {
  // The pointers lead into `j`, which must outlive the result; callers therefore keep the answer
  // in a local. Null, text or numbers give an empty list.
  std::vector<const Json*> out;
  if (j.is_array()) {
    for (const auto& e : j) out.push_back(&e);
  } else if (j.is_object()) {
    out.push_back(&j);
  }
  return out;
}

// Decimal text (or a JSON integer) as a whole number; none otherwise.
std::optional<std::int64_t> ganzzahl(const Json& j) {
  if (j.is_number_integer()) return j.get<std::int64_t>();
  if (j.is_number_unsigned()) return static_cast<std::int64_t>(j.get<std::uint64_t>());
  if (!j.is_string()) return std::nullopt;
  return ganze_zahl(trim(j.get<std::string>()));
}

// Missing or unreadable numbers become 0, so a similar title without a match value is kept, not
// dropped.
double gleitzahl(const Json& j) {
  if (j.is_number()) return j.get<double>();
  if (!j.is_string()) return 0;
  return kommazahl(trim(j.get<std::string>()), Kommaform::auch_hex).value_or(0);
}

// The year of a text that starts with four digits ("1998-05-01"); none
// otherwise.
std::optional<int> jahr_vorne(std::string_view s) {
  if (s.size() < 4) return std::nullopt;
  // Signs are refused, so "-199" does not pass for a year.
  auto j = ganze_zahl(s.substr(0, 4), {.vorzeichen = Vorzeichen::keins});
  if (!j) return std::nullopt;
  return static_cast<int>(*j);
}

// "1950s", "2030s": "19" or "20", one digit, "0", "s".
bool dekadenform(std::string_view t) {
  // The fourth character must be "0": "1950s" passes, "1985s" does not.
  return t.size() == 5 && (t.substr(0, 2) == "19" || t.substr(0, 2) == "20") && t[2] >= '0' &&
         t[2] <= '9' && t[3] == '0' && t[4] == 's';
}

bool kein_genre_wort(std::string_view t) {
  // Compared whole and in lower case, so "love" is refused while "love songs" may still become a
  // genre.
  static const char* const WOERTER[] = {"seen live", "favourite", "favorites", "favourites", "love",
                                        "beautiful", "awesome",   "cool",      "my music"};
  for (const char* w : WOERTER)
    if (t == w) return true;
  return false;
}

// Quotation marks delimit the phrases of the search queries; one inside a name would end its
// phrase early.
std::string ohne_anfuehrung(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '"'), s.end());
  return s;
}

bool ist_ziffer(char32_t c) {
  // Accepts the decimal digits of every script, full-width ones included, not just 0 to 9.
  return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER;
}

}  // namespace

Netz Netz::aus(const konfig::Einstellungen& e) { return Netz{e.hosts, e.lastfm_key, e.db}; }

// Returns a copy, so a caller goes on with consistent values while another thread replaces the
// settings.
Netz netz() {
  std::lock_guard<std::mutex> l(netz_mu);
  return netz_roh();
}

void setze_netz(Netz n) {
  std::lock_guard<std::mutex> l(netz_mu);
  netz_roh() = std::move(n);
}

// MusicBrainz asks clients to name themselves with a contact; the same text goes to all three
// services.
std::string user_agent() { return "Kelvo-Music/0.3 ( " + netz().hosts.kontakt + " )"; }

std::string db_pfad() { return netz().db; }

NetzTakt netz_takt() {
  std::lock_guard<std::mutex> l(takt_mu);
  return takt_roh();
}

void setze_netz_takt(NetzTakt t) {
  std::lock_guard<std::mutex> l(takt_mu);
  takt_roh() = std::move(t);
}

void schlafe(double sekunden) {
  auto t = netz_takt();
  // A function set in the timing takes the place of the real wait, which lets callers run without
  // delay. It receives the value as given, while the real wait happens only above zero.
  if (t.schlafen) {
    t.schlafen(sekunden);
  } else if (sekunden > 0) {
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long>(sekunden * 1e6)));
  }
}

std::string lastfm_key() { return netz().lastfm_key; }

bool hat_schluessel() { return !lastfm_key().empty(); }

namespace {

// The cause of a failed request as a line that stays the same while the
// cause does: the host and the kind of failure. Never the whole address,
// which may carry the Last.fm key, nor the changing figures of a time-out.
std::string abfrage_grund(const std::string& url, const std::exception& e) {
  // Cuts from behind "://" up to the first "/", "?" or "#", so path and query, where the key sits,
  // are gone. Without any of these characters the rest of the text is the host.
  std::size_t anfang = url.find("://");
  anfang = anfang == std::string::npos ? 0 : anfang + 3;
  const std::string host = url.substr(anfang, url.find_first_of("/?#", anfang) - anfang);
  // The two known kinds get fixed wording; what() is used for the remaining errors only, because
  // its text may change from one try to the next.
  if (dynamic_cast<const HttpVerbindungsfehler*>(&e)) return host + ": keine Verbindung";
  if (dynamic_cast<const Json::exception*>(&e)) return host + ": Antwort ist kein JSON";
  return host + ": " + e.what();
}

}  // namespace

// Gives none when every try failed, which lets a caller tell a failure from an answer without
// content.
std::optional<Json> hole_oder_nichts(const std::string& url, int versuche) {
  // Copied once, so time limit and pause stay the same over all tries.
  const NetzTakt t = netz_takt();
  std::string grund;
  for (int i = 0; i < versuche; ++i) {
    try {
      // Transfer, status check and parsing share one try block, so an error page or damaged JSON
      // is tried again just like a lost connection.
      HttpAntwort a = pruefe_status(http_get(url, {{"User-Agent", user_agent()}}, t.zeitlimit_s));
      return Json::parse(a.body);
    } catch (const std::exception& e) {
      // Every failure counts alike; the last one is reported.
      grund = abfrage_grund(url, e);
    }
    // No pause after the last try: three tries wait twice.
    if (i + 1 < versuche) schlafe(t.pause_s);
  }
  // Reached only when no try succeeded; a request that worked at the second attempt is not
  // reported.
  if (!grund.empty()) melde("Online-Abfrage uebersprungen", grund);
  return std::nullopt;
}

// Failure becomes an empty object, in which the field lookups find nothing, so the clients need no
// error path of their own.
Json hole(const std::string& url, int versuche) {
  return hole_oder_nichts(url, versuche).value_or(Json::object());
}

std::string url_teil(std::string_view s) { return prozent_kodiert(s, "/"); }

std::string saeubere_fuer_lastfm(std::optional<std::string_view> s) {
  std::u32string t = zu_u32(trim(s.value_or("")));
  // A track number: white space, 1-3 digits, an optional ".", ")" or "-",
  // then at least one white-space character; removed once, at the start.
  std::size_t i = 0;
  while (i < t.size() && ist_leerraum(t[i])) ++i;
  // Up to three digits count as a track number: "01. Song" becomes "Song", while the four digits
  // of "1979" stay.
  std::size_t ziffern = 0;
  while (i + ziffern < t.size() && ist_ziffer(t[i + ziffern])) ++ziffern;
  if (ziffern >= 1 && ziffern <= 3) {
    std::size_t j = i + ziffern;
    if (j < t.size() && (t[j] == U'.' || t[j] == U')' || t[j] == U'-')) ++j;
    std::size_t k = j;
    while (k < t.size() && ist_leerraum(t[k])) ++k;
    // White space after the number is required, so "2Pac" keeps its digit.
    if (k > j) t.erase(0, k);
  }
  // Symbols before the name, for which Last.fm finds nothing.
  std::size_t n = 0;
  while (n < t.size() && !keys::ist_wortzeichen(t[n]) && t[n] != U'(') ++n;
  // An opening bracket stops the removal, since titles may begin with a bracketed part. A name
  // made of symbols alone becomes empty.
  t.erase(0, n);
  return trim(zu_utf8(t));
}

// Names are cleaned before the request because track numbers and leading symbols from file names
// spoil the match. Without a key no request is made.
std::vector<Aehnlich> aehnliche(const std::string& artist, const std::string& title, int n) {
  std::vector<Aehnlich> out;
  const std::string key = lastfm_key();
  if (key.empty()) return out;
  const std::string url = lastfm_basis() + "/2.0/?method=track.getsimilar&artist=" +
                          url_teil(saeubere_fuer_lastfm(artist)) +
                          "&track=" + url_teil(saeubere_fuer_lastfm(title)) + "&api_key=" + key +
                          "&format=json&autocorrect=1&limit=" + std::to_string(n);
  // Has to be a named local: the loop below works with pointers into it.
  const Json antwort = hole(url);
  for (const Json* e : elemente(feld(feld(antwort, "similartracks"), "track"))) {
    Aehnlich a;
    a.artist = als_text(feld(feld(*e, "artist"), "name"));
    a.title = als_text(feld(*e, "name"));
    a.match = gleitzahl(feld(*e, "match"));
    // An entry lacking artist or title could be neither shown nor looked up.
    if (!a.artist.empty() && !a.title.empty()) out.push_back(std::move(a));
  }
  return out;
}

// Exact comparison with lower-case spellings, so the tag must be folded first, as info_aus_track
// does; "80s pop" is no decade.
std::optional<int> dekade(std::string_view tag) {
  static const std::pair<const char*, int> DEK[] = {
      {"60s", 1960},       {"1960s", 1960},     {"sixties", 1960}, {"70s", 1970},
      {"1970s", 1970},     {"seventies", 1970}, {"80s", 1980},     {"80er", 1980},
      {"1980s", 1980},     {"eighties", 1980},  {"90s", 1990},     {"90er", 1990},
      {"1990s", 1990},     {"nineties", 1990},  {"00s", 2000},     {"2000s", 2000},
      {"noughties", 2000}, {"10s", 2010},       {"2010s", 2010},   {"20s", 2020},
      {"2020s", 2020},
  };
  for (const auto& [t, j] : DEK)
    if (tag == t) return j;
  return std::nullopt;
}

// Derives year and genre from the tags in the order the service sends them. The tags "seen live",
// "80s", "pop" give the year 1980 with source "tag" and the genre "pop".
Info info_aus_track(const Json& track) {
  Info r;
  for (const Json* e : elemente(feld(feld(track, "toptags"), "tag"))) {
    std::string name = keys::klein(als_text(feld(*e, "name")));
    if (!name.empty()) r.tags.push_back(std::move(name));
  }
  r.hoerer = ganzzahl(feld(track, "listeners"));
  r.abspielungen = ganzzahl(feld(track, "playcount"));
  // The first tag in the table of decades wins.
  for (const auto& t : r.tags) {
    if (auto j = dekade(t)) {
      r.jahr = *j;
      break;
    }
  }
  // Only without a hit in the table does the general form count, which adds decades such as
  // "1950s". For the tags "1950s", "80s" the result is therefore 1980, although "1950s" comes
  // first.
  if (!r.jahr) {
    for (const auto& t : r.tags) {
      if (dekadenform(t)) {
        r.jahr = jahr_vorne(t);
        break;
      }
    }
  }
  // The source is set only together with a year, so it never stands alone.
  if (r.jahr) r.jahr_quelle = "tag";
  for (const auto& t : r.tags) {
    // Both decade tests are needed: "eighties" is caught by the table only, "1950s" by its form
    // only.
    if (!dekade(t) && !dekadenform(t) && !kein_genre_wort(t)) {
      r.genre_online = t;
      break;
    }
  }
  return r;
}

namespace {

// Sends the names as given, without the cleaning that aehnliche applies; shared by track_info and
// LastfmGenre so both ask the same question.
std::string info_url(const std::string& key, const std::string& artist, const std::string& title) {
  return lastfm_basis() + "/2.0/?method=track.getInfo&api_key=" + key +
         "&artist=" + url_teil(artist) + "&track=" + url_teil(title) + "&autocorrect=1&format=json";
}

}  // namespace

// Without a key or after a failed request the result is an Info without facts; the two cases look
// alike to the caller.
Info track_info(const std::string& artist, const std::string& title) {
  const std::string key = lastfm_key();
  if (key.empty()) return {};
  return info_aus_track(feld(hole(info_url(key, artist, title)), "track"));
}

// Takes the earliest year found on the first recording, since later releases are often reissues.
std::optional<int> musicbrainz_jahr(const std::string& artist, const std::string& title) {
  const std::string such =
      "artist:\"" + ohne_anfuehrung(artist) + "\" AND recording:\"" + ohne_anfuehrung(title) + "\"";
  const Json antwort =
      hole(musicbrainz_basis() + "/ws/2/recording/?query=" + url_teil(such) + "&fmt=json&limit=1");
  const Json& aufnahmen = feld(antwort, "recordings");
  if (!aufnahmen.is_array() || aufnahmen.empty()) return std::nullopt;
  const Json& erste = aufnahmen[0];
  // Gathers the recording's own first date and those of its releases, as either may be missing.
  std::vector<std::string> kandidaten;
  if (std::string d = als_text(feld(erste, "first-release-date")); !d.empty())
    kandidaten.push_back(d);
  for (const Json* r : elemente(feld(erste, "releases"))) {
    if (std::string d = als_text(feld(*r, "date")); !d.empty()) kandidaten.push_back(d);
  }
  std::optional<int> jahr;
  for (const auto& d : kandidaten) {
    auto j = jahr_vorne(d);
    // Dates that do not begin with four digits are passed over: "1998-05-01", "1994" and "" give
    // 1994.
    if (j && (!jahr || *j < *jahr)) jahr = j;
  }
  return jahr;
}

namespace {

// The first element of Deezer's title search, or null.
Json deezer_treffer(const std::string& artist, const std::string& title) {
  const std::string such =
      "artist:\"" + ohne_anfuehrung(artist) + "\" track:\"" + ohne_anfuehrung(title) + "\"";
  const Json antwort = hole(deezer_basis() + "/search?q=" + url_teil(such) + "&limit=1");
  const Json& daten = feld(antwort, "data");
  if (!daten.is_array() || daten.empty()) return nullptr;
  // Returned by value, because the answer it lies in ends with this function.
  return daten[0];
}

// The album of a search element, or null without an album id.
Json deezer_album_von(const Json& treffer) {
  // Accepts the id as a number or as text.
  const std::string id = als_text(feld(feld(treffer, "album"), "id"));
  if (id.empty()) return nullptr;
  // The id comes from the answer: encoded as one path segment.
  return hole(deezer_basis() + "/album/" + prozent_kodiert(id));
}

}  // namespace

std::optional<int> deezer_jahr(const std::string& artist, const std::string& title) {
  const Json treffer = deezer_treffer(artist, title);
  if (treffer.is_null()) return std::nullopt;
  const Json album = deezer_album_von(treffer);
  std::string datum = als_text(feld(album, "release_date"));
  // The album's date goes first; the date on the search element is used when the album is missing
  // or has none.
  if (datum.empty()) datum = als_text(feld(treffer, "release_date"));
  return jahr_vorne(datum);
}

// Needs two requests, the search and then the album, because the genre is read from the album; the
// first genre with a name is taken.
std::optional<std::string> deezer_genre(const std::string& artist, const std::string& title) {
  const Json treffer = deezer_treffer(artist, title);
  if (treffer.is_null()) return std::nullopt;
  const Json album = deezer_album_von(treffer);
  if (album.is_null()) return std::nullopt;
  for (const Json* g : elemente(feld(feld(album, "genres"), "data"))) {
    std::string name = als_text(feld(*g, "name"));
    if (!name.empty()) return name;
  }
  return std::nullopt;
}

// Keeps entries in insertion order with an index from key to position. A known key has its entry
// replaced in place, so it keeps its first position and positions never shift.
void Katalog::neu(std::string nkey, KatalogEintrag e) {
  auto it = index_.find(nkey);
  if (it != index_.end()) {
    reihe_[it->second].second = std::move(e);
    return;
  }
  // The size before appending is the new entry's position, so the index comes first. It also has
  // to copy the key before the next line moves it away.
  index_.emplace(nkey, reihe_.size());
  reihe_.emplace_back(std::move(nkey), std::move(e));
}

// The pointer leads into the catalogue itself and must not be kept beyond it.
const KatalogEintrag* Katalog::finde(const std::string& nkey) const {
  auto it = index_.find(nkey);
  return it == index_.end() ? nullptr : &reihe_[it->second].second;
}

// Errors are not caught here, so a caller sees an unreadable database as an exception and not as
// an empty catalogue. Of two rows with one key the later wins.
Katalog lade_katalog(const std::string& pfad) {
  store::Db db = store::Db::lesen(pfad);
  auto st = db.prepare("SELECT nkey, bpm, keyidx, artist, title FROM dj_track_features");
  Katalog k;
  while (st.step()) {
    KatalogEintrag e;
    e.bpm = st.real(1);
    if (auto tonart_index = st.ganz(2)) e.keyidx = static_cast<int>(*tonart_index);
    e.artist = st.text_oder_leer(3);
    e.title = st.text_oder_leer(4);
    k.neu(st.text_oder_leer(0), std::move(e));
  }
  return k;
}

// Builds the key with keys::nkey, so a title is found only if the table's keys were made the same
// way.
const KatalogEintrag* nachschlagen(const Katalog& k, std::string_view artist,
                                   std::string_view title) {
  return k.finde(keys::nkey(artist, title));
}

// The namespace is needed: the bare name would find this method and call it without end.
bool LastfmGenre::hat_schluessel() const { return online::hat_schluessel(); }

// None means no key or no usable tag; a request that failed on every try raises instead.
std::optional<std::string> LastfmGenre::genre_online(const std::string& artist,
                                                     const std::string& title) {
  const std::string key = lastfm_key();
  if (key.empty()) return std::nullopt;
  // The catalogue run counts only requests that got an answer, so a request
  // that failed after all its tries is reported as an error here.
  std::optional<Json> antwort = hole_oder_nichts(info_url(key, artist, title));
  if (!antwort) throw std::runtime_error("Last.fm nicht erreichbar");
  return info_aus_track(feld(*antwort, "track")).genre_online;
}

}  // namespace kelvo::online
