/*
 * Answers which title is playing in Serato and which ones came before it, from two sources.
 * live_aus_log reads the tail of the newest log, lets letzte_ladung pick the last load line and
 * turns it into artist and title: through file tags or the path for a local file, through a web
 * lookup for a stream. aktuelle_titel supplies the entries of one session source. The public
 * queries at the end merge both through helpers that do no I/O. Resolved stream titles are shared
 * between calls in a cache behind a mutex; a separate atomic counts lookups that gave no title.
 */
#include "serato/live.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <tuple>

#include "base/datei.h"
#include "base/http.h"
#include "base/json.h"
#include "base/meldung.h"
#include "base/text.h"
#include "serato/dateitags.h"
#include "serato/master.h"

namespace kelvo::serato {

namespace fs = std::filesystem;

namespace {

// Must stay in lower case, because it is searched for in the lower-cased line.
constexpr std::string_view LOKAL_TEXT = "creating audio cache store resource for 'cache://";
// The first entry that fits wins, so an extension that begins with another one has to stand before
// it: with "aif" first, "/a.aiff" would come out as "/a.aif".
constexpr std::string_view ENDUNGEN[] = {"mp3",  "m4a", "wav", "aiff", "aif",
                                         "flac", "ogg", "mp4", "alac"};

bool ziffer(char c) { return c >= '0' && c <= '9'; }
bool alnum(char c) { return ziffer(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Expects digits only and does not check them; stempel has done so before calling, and with at
// most four digits the int cannot overflow.
int zahl(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

// Length of the line break at s[i] (0 when none): LF, CR, CR LF, VT, FF,
// FS, GS, RS, NEL, LINE SEPARATOR, PARAGRAPH SEPARATOR.
std::size_t umbruch(std::string_view s, std::size_t i) {
  // Unsigned, because char may be signed and a byte such as 0xC2 would then be negative and match
  // no case.
  auto b = std::uint8_t(s[i]);
  switch (b) {
    case '\r':
      return i + 1 < s.size() && s[i + 1] == '\n' ? 2 : 1;
    case '\n':
    case 0x0B:
    case 0x0C:
    case 0x1C:
    case 0x1D:
    case 0x1E:
      return 1;
    case 0xC2:
      return i + 1 < s.size() && std::uint8_t(s[i + 1]) == 0x85 ? 2 : 0;
    case 0xE2:
      return i + 2 < s.size() && std::uint8_t(s[i + 1]) == 0x80 &&
                     (std::uint8_t(s[i + 2]) == 0xA8 || std::uint8_t(s[i + 2]) == 0xA9)
                 ? 3
                 : 0;
    default:
      return 0;
  }
}

// Length in bytes of the UTF-8 character starting with `b` (valid text).
std::size_t zeichen_laenge(std::uint8_t b) {
  if (b < 0x80) return 1;
  if (b >= 0xF0) return 4;
  if (b >= 0xE0) return 3;
  return 2;
}

// The stamp's fields when the line starts with one: severity character,
// YYYYMMDD, blank, hh:mm:ss.
struct Stempel {
  int jahr, monat, tag, stunde, minute, sekunde;
};
std::optional<Stempel> stempel(std::string_view z) {
  if (z.empty()) return std::nullopt;
  // The severity character may take several bytes, so the fixed columns are counted from behind
  // it.
  std::size_t a = zeichen_laenge(std::uint8_t(z[0]));
  if (z.size() < a + 17) return std::nullopt;
  std::string_view s = z.substr(a, 17);
  for (std::size_t i = 0; i < 17; ++i) {
    char c = s[i];
    // In "20240131 21:05:09" index 8 is the blank and 11 and 14 are the colons. Only the form is
    // checked: a month of 13 gets through here and is left to the time conversion in
    // letzte_ladung.
    bool ok = (i == 8) ? c == ' ' : (i == 11 || i == 14) ? c == ':' : ziffer(c);
    if (!ok) return std::nullopt;
  }
  return Stempel{zahl(s.substr(0, 4)), zahl(s.substr(4, 2)),  zahl(s.substr(6, 2)),
                 zahl(s.substr(9, 2)), zahl(s.substr(12, 2)), zahl(s.substr(15, 2))};
}

bool beginnt_mit(std::string_view s, std::size_t p, std::string_view t) {
  // The size test has to come first: compare throws when p lies beyond the end of s.
  return s.size() >= p + t.size() && s.compare(p, t.size(), t) == 0;
}

// The local load's path in a line: the text (any letter case), "stem-"
// optionally, then "/" and the shortest text up to a "." with a known
// extension ("aiff" before "aif"). `klein` is the line ASCII-lower-cased.
std::optional<std::string> lokaler_pfad(std::string_view zeile, std::string_view klein) {
  std::size_t von = 0;
  while (true) {
    std::size_t i = klein.find(LOKAL_TEXT, von);
    if (i == std::string_view::npos) return std::nullopt;
    von = i + 1;
    std::size_t p = i + LOKAL_TEXT.size();
    // Skips "stem-" but not the slash, so the returned path stays absolute.
    if (beginnt_mit(klein, p, "stem-/")) p += 5;
    if (!beginnt_mit(klein, p, "/")) continue;
    for (std::size_t k = p + 1; k < klein.size(); ++k) {
      // A dot without a known extension behind it belongs to the name: in "/a.b.mp3" the first dot
      // is passed over and the second ends the path.
      if (klein[k] != '.') continue;
      for (auto e : ENDUNGEN)
        if (beginnt_mit(klein, k + 1, e)) return std::string(zeile.substr(p, k + 1 + e.size() - p));
    }
  }
}

// The streamed load of a line: "streaming://" (any letter case), the
// service, "/" and its identifier of ASCII letters and digits.
bool stream_ladung(std::string_view zeile, std::string_view klein, LogLadung& l) {
  if (zeile.find("streaming://") == std::string_view::npos) return false;
  // Mentioning a stream is not enough to be a load; one of these two phrases must be in the line
  // as well.
  if (zeile.find("was requested") == std::string_view::npos &&
      zeile.find("Creating audio cache") == std::string_view::npos)
    return false;
  std::size_t von = 0;
  while (true) {
    std::size_t i = klein.find("streaming://", von);
    if (i == std::string_view::npos) return false;
    von = i + 1;
    std::size_t p = i + 12;
    std::string dienst;
    if (beginnt_mit(klein, p, "apple_music/"))
      dienst = "apple_music";
    else if (beginnt_mit(klein, p, "spotify/"))
      dienst = "spotify";
    else
      continue;
    p += dienst.size() + 1;
    // Found by position in the lower-cased line but copied from the original one, since the letter
    // case of an identifier can matter. Both have the same length, so offsets fit either.
    std::size_t e = p;
    while (e < zeile.size() && alnum(zeile[e])) ++e;
    if (e == p) continue;
    l.lokal = false;
    l.dienst = std::move(dienst);
    l.kennung = std::string(zeile.substr(p, e - p));
    l.pfad.clear();
    return true;
  }
}

std::mutex& cache_sperre() {
  static std::mutex m;
  return m;
}
// Keyed by service and identifier; access only while holding cache_sperre. Only results with a
// non-empty title get in, and entries stay until the process ends.
std::map<std::pair<std::string, std::string>, StreamTitel>& stream_cache() {
  static std::map<std::pair<std::string, std::string>, StreamTitel> c;
  return c;
}
std::atomic<std::uint64_t> ohne_titel{0};

std::optional<std::string> text_von(const Json& j, const char* key) {
  const Json& f = feld(j, key);
  // A value of another type counts as missing; get would throw on it.
  if (!f.is_string()) return std::nullopt;
  return f.get<std::string>();
}

// Failures come out as exceptions, which stream_aufloesen catches around its whole lookup.
Json hole_json(const std::string& url) {
  HttpAntwort a = pruefe_status(http_get(url, {}, STREAM_TIMEOUT_S));
  return Json::parse(utf8_ohne_fehler(a.body));
}

}  // namespace

// Goes through the lines from front to back and lets each complete load replace the one before, so
// the last one remains. A line whose time cannot be converted leaves the earlier candidate in
// place.
std::optional<LogLadung> letzte_ladung(Bytes schwanz) {
  // The cleaning comes first because umbruch and zeichen_laenge rely on valid UTF-8.
  std::string text = utf8_ohne_fehler(schwanz);
  std::string klein = ascii_klein(text);
  std::optional<LogLadung> kandidat;
  std::size_t a = 0;
  const std::size_t n = text.size();
  while (a < n) {
    std::size_t e = a, br = 0;
    while (e < n && (br = umbruch(text, e)) == 0) ++e;
    std::string_view zeile(text.data() + a, e - a);
    std::string_view zk(klein.data() + a, e - a);
    // Steps over the whole break: for "ab\r\ncd" e is 2 and br is 2, so the next line starts at 4.
    // The last line may end without a break.
    a = e + (e < n ? br : 0);
    auto st = stempel(zeile);
    if (!st) continue;
    LogLadung l;
    if (auto p = lokaler_pfad(zeile, zk)) {
      l.lokal = true;
      l.pfad = std::move(*p);
    } else if (!stream_ladung(zeile, zk, l)) {
      continue;
    }
    auto t = lokal_zu_mikros(st->jahr, st->monat, st->tag, st->stunde, st->minute, st->sekunde);
    if (!t) continue;
    l.zeit = *t;
    kandidat = std::move(l);
  }
  return kandidat;
}

std::string lies_schwanz(const std::string& pfad, std::size_t n) {
  int fd = oeffne_datei(pfad);
  if (fd < 0) throw SeratoLesefehler(datei_fehlertext(errno) + ": " + pfad);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    throw SeratoLesefehler("stat: " + pfad);
  }
  std::size_t groesse = static_cast<std::size_t>(st.st_size);
  // A 1000-byte file with n = 300 is read from offset 700, a file of up to n bytes from 0.
  std::size_t ab = groesse > n ? groesse - n : 0;
  std::string out(groesse - ab, '\0');
  std::size_t gelesen = 0;
  while (gelesen < out.size()) {
    ssize_t r =
        ::pread(fd, out.data() + gelesen, out.size() - gelesen, static_cast<off_t>(ab + gelesen));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      ::close(fd);
      throw SeratoLesefehler(std::string(std::strerror(errno)) + ": " + pfad);
    }
    // The file has become shorter since fstat; the resize below then cuts off the unread zero
    // bytes. Bytes appended since fstat are not read.
    if (r == 0) break;
    gelesen += static_cast<std::size_t>(r);
  }
  ::close(fd);
  out.resize(gelesen);
  return out;
}

StreamTitel stream_aufloesen(const std::string& svc, const std::string& sid,
                             const konfig::Hosts& hosts) {
  {
    // Held for the lookup only, so a slow web request does not block other threads. Two threads
    // may therefore ask for the same stream at once; the later result replaces the earlier.
    std::lock_guard<std::mutex> l(cache_sperre());
    auto it = stream_cache().find({svc, sid});
    if (it != stream_cache().end()) return it->second;
  }
  StreamTitel r;
  if (sid.empty()) return r;
  // The identifier goes into the URLs below unescaped, so anything but ASCII letters and digits
  // ends here, without a request and without being counted.
  for (char c : sid)
    if (!alnum(c)) return r;
  try {
    if (svc == "apple_music") {
      const std::string& basis = hosts.itunes;
      // Stores are asked in this order until one has a result, as a title may be missing in some
      // countries. The first result ends the search even if it lacks a name.
      for (const char* land : {"DE", "US", "FR", "GB"}) {
        Json j = hole_json(basis + "/lookup?id=" + sid + "&country=" + land);
        const Json& ergebnisse = feld(j, "results");
        if (ergebnisse.is_null() || ergebnisse.empty()) continue;
        const Json& erster = ergebnisse.at(0);
        r.artist = text_von(erster, "artistName");
        r.title = text_von(erster, "trackName");
        break;
      }
    } else if (svc == "spotify") {
      const std::string& oembed = hosts.spotify_oembed;
      const std::string& track = hosts.spotify_track;
      Json j = hole_json(oembed + "/oembed?url=" + track + "/track/" + sid);
      // Only the title is taken from this answer; the artist stays none.
      r.title = text_von(j, "title");
    }
  } catch (const std::exception& e) {
    // Connection, time-out, error status or unreadable JSON: what was found
    // stays, the remaining countries are not asked. The line names the kind
    // of failure, not the changing figures of a time-out.
    std::string grund = e.what();
    if (dynamic_cast<const HttpVerbindungsfehler*>(&e))
      grund = "keine Verbindung";
    else if (dynamic_cast<const Json::exception*>(&e))
      grund = "Antwort ist kein JSON";
    melde("Streamtitel uebersprungen", svc + ": " + grund);
  }
  // A lookup without a title is not cached, so the next call asks again and counts again.
  if (r.title && !r.title->empty()) {
    std::lock_guard<std::mutex> l(cache_sperre());
    stream_cache()[{svc, sid}] = r;
  } else {
    ++ohne_titel;
  }
  return r;
}

std::uint64_t streams_ohne_titel() { return ohne_titel.load(); }

std::optional<SeratoTitel> live_aus_log(const std::string& ordner, const konfig::Hosts& hosts) {
  auto log = neuestes_log(ordner);
  if (!log) return std::nullopt;
  std::string schwanz;
  try {
    schwanz = lies_schwanz(*log, LOG_SCHWANZ);
  } catch (const SeratoLesefehler& e) {
    // An unreadable log only costs the live title; the callers still have the session entries.
    melde("Serato-Log uebersprungen", e.what());
    return std::nullopt;
  }
  auto l = letzte_ladung(schwanz);
  if (!l) return std::nullopt;
  if (l->lokal) {
    auto [artist, title] = namen_aus_datei(l->pfad);
    // The path replaces both values, not just the title, so an artist tag is never paired with a
    // title from the path.
    if (title.empty()) std::tie(artist, title) = titel_aus_pfad(l->pfad);
    if (title.empty()) return std::nullopt;
    return SeratoTitel{std::move(artist), std::move(title), l->zeit, l->pfad};
  }
  StreamTitel s = stream_aufloesen(l->dienst, l->kennung, hosts);
  if (!s.title || s.title->empty()) return std::nullopt;
  return SeratoTitel{s.artist, *s.title, l->zeit, std::nullopt};
}

// Each source is read in its own try block, so a failure in one leaves the other usable. Both
// lists are taken as oldest first: back() is the latest entry.
std::vector<SessionEintrag> aktuelle_titel(const std::string& ordner) {
  std::vector<SessionEintrag> datei_titel, master_titel;
  if (auto datei = aktuelle_datei(ordner)) {
    try {
      datei_titel = lies_session(*datei).eintraege;
    } catch (const SeratoLesefehler& e) {
      melde("Serato-Session uebersprungen", e.what());
    }
  }
  const std::string m = master_datei(ordner);
  std::error_code ec;
  // The error_code form does not throw; a failed check counts as a missing file.
  if (fs::exists(m, ec)) {
    try {
      if (auto s = master_aktuell(m)) master_titel = std::move(s->session.eintraege);
    } catch (const SeratoLesefehler& e) {
      melde("Serato-Verlauf uebersprungen", e.what());
    }
  }
  if (master_titel.empty()) return datei_titel;
  if (datei_titel.empty()) return master_titel;
  // One evening, not a mix of two: the one whose last entry is later (equal
  // seconds: master.sqlite, as for the whole history).
  return datei_titel.back().start > master_titel.back().start ? datei_titel : master_titel;
}

namespace {

// Times are microseconds and are compared in whole seconds: live at 10900000 and a session entry
// at 10100000 both fall in second 10, so the session entry is returned; live at 11000000 would
// win.
std::optional<SeratoTitel> neuester_aus(const std::optional<SeratoTitel>& live,
                                        const std::vector<SessionEintrag>& es) {
  if (es.empty()) return live;
  const SessionEintrag& letzter = es.back();
  SeratoTitel aus_session{letzter.artist, letzter.title, letzter.start, letzter.pfad};
  // Equal seconds: the session entry wins.
  if (live && live->zeit / 1000000 > aus_session.zeit / 1000000) return live;
  return aus_session;
}

// Newest first, at most n titles. With entries A, B, C and n = 3 the list is C, B, A; a live title
// D makes it D, C, B. A live title equal to the front in artist and title is not added twice.
std::vector<SeratoTitel> letzte_aus(const std::optional<SeratoTitel>& live,
                                    const std::vector<SessionEintrag>& es, int n) {
  std::vector<SeratoTitel> out;
  // Must precede the cast below, which would turn a negative n into a huge count.
  if (n <= 0) return out;
  std::size_t k = std::min(es.size(), static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < k; ++i) {
    const auto& e = es[es.size() - 1 - i];
    out.push_back({e.artist, e.title, e.start, std::nullopt});
  }
  if (live &&
      (out.empty() || out.front().artist != live->artist || out.front().title != live->title)) {
    out.insert(out.begin(), SeratoTitel{live->artist, live->title, live->zeit, std::nullopt});
    if (out.size() > static_cast<std::size_t>(n)) out.pop_back();
  }
  return out;
}

std::vector<std::pair<std::optional<std::string>, std::string>> session_aus(
    const std::optional<SeratoTitel>& live, const std::vector<SessionEintrag>& es,
    double max_gap_h) {
  std::vector<std::pair<std::optional<std::string>, std::string>> out;
  const SessionEintrag* vorher = nullptr;
  for (auto it = es.rbegin(); it != es.rend(); ++it) {
    // Microseconds to hours, measured from start to start. With starts at 20:00, 20:05 and 23:30
    // and a limit of 2, the gap of about 3.4 hours ends the walk and only the last title remains;
    // a gap equal to the limit still belongs.
    if (vorher && static_cast<double>(vorher->start - it->start) / 3.6e9 > max_gap_h) break;
    out.emplace_back(it->artist, it->title);
    vorher = &*it;
  }
  if (live &&
      (out.empty() || out.front().first != live->artist || out.front().second != live->title))
    out.insert(out.begin(), {live->artist, live->title});
  return out;
}

}  // namespace

std::optional<SeratoTitel> neuester_titel(const std::string& ordner, const konfig::Hosts& hosts) {
  return neuester_aus(live_aus_log(ordner, hosts), aktuelle_titel(ordner));
}

std::vector<SeratoTitel> letzte_titel(const std::string& ordner, int n,
                                      const konfig::Hosts& hosts) {
  return letzte_aus(live_aus_log(ordner, hosts), aktuelle_titel(ordner), n);
}

std::vector<std::pair<std::optional<std::string>, std::string>> session_titel(
    const std::string& ordner, double max_gap_h, const konfig::Hosts& hosts) {
  return session_aus(live_aus_log(ordner, hosts), aktuelle_titel(ordner), max_gap_h);
}

// Reads both sources once and derives all three views from them, so they agree with each other and
// a stream is looked up at most once. Calling the three single queries instead would read the log
// and sessions anew each time. n limits only the list, max_gap_h only the session.
LiveBild live_bild(const std::string& ordner, int n, double max_gap_h, const konfig::Hosts& hosts) {
  const std::optional<SeratoTitel> live = live_aus_log(ordner, hosts);
  const std::vector<SessionEintrag> es = aktuelle_titel(ordner);
  return {neuester_aus(live, es), letzte_aus(live, es, n), session_aus(live, es, max_gap_h)};
}

}  // namespace kelvo::serato
