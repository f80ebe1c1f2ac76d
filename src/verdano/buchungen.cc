/*
 * Checks, stores and links a DJ's bookings, the wishes customers send in for them, and the DJ's
 * web logins. The checking functions return an error message or nothing and touch no data; the
 * storing methods do not call them, so input has to pass them beforehand. Each public method of
 * Buchungen runs its work inside one SQL transaction, and those that act on a DJ's booking ask
 * besitz for the owner first. Sessions are tied to bookings by time in verknuepfe_in, which runs
 * again whenever a booking is created, changed or deleted. An accepted wish moves from its own
 * table into the booking's plan JSON, and fuer_app exports bookings, links and titles together.
 */
#include "verdano/buchungen.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <set>

#include "base/text.h"
#include "base/zeit.h"
#include "verdano/sicherheit.h"

namespace kelvo::verdano {
namespace {

using store::Wert;

// NULL turns into 0 here, so use ganz_opt where the two must stay apart. Text that is no number
// makes std::stoll throw.
std::int64_t ganz(const std::optional<std::string>& s) { return s ? std::stoll(*s) : 0; }
std::optional<std::int64_t> ganz_opt(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return std::stoll(*s);
}
std::string text(const std::optional<std::string>& s) { return s.value_or(""); }
// The way back from ganz_opt: an unset value is bound as std::monostate, not as 0, which would be
// a real guest count or booking id.
Wert opt(const std::optional<std::int64_t>& v) {
  if (!v) return std::monostate{};
  return *v;
}

// Valid UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool utf8_gueltig(std::string_view s) {
  // Each pass decodes one whole sequence. The lead byte gives the number n of following bytes and
  // the top bits of the code point. Bytes C3 A4 give n = 1 and cp = 3, then 3 << 6 | 0x24 = 0xE4.
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    char32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // i + n is the index of the last following byte; a sequence cut off by the end of the text
    // fails here before the loop reads past it.
    if (i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      const auto f = static_cast<unsigned char>(s[i + k]);
      if ((f & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (f & 0x3F);
    }
    // Smallest code point that needs n following bytes. C0 AF decodes to 0x2F, which is below
    // MIN[1] = 0x80, so the overlong form is refused.
    static const char32_t MIN[] = {0, 0x80, 0x800, 0x10000};
    if (cp < MIN[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

// Reads exactly n digits; -1 means one of them is no digit, which the callers' range checks then
// reject. There is no length check, so the caller must know that von + n lies within the text.
int zahl_an(std::string_view s, std::size_t von, std::size_t n) {
  int v = 0;
  for (std::size_t i = von; i < von + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

// monat indexes the table and must be 1 to 12. February has 29 days in 2024 and 2000, but 28 in
// 1900.
int tage_im_monat(int jahr, int monat) {
  static const int tage[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool schalt = (jahr % 4 == 0 && jahr % 100 != 0) || jahr % 400 == 0;
  return tage[monat - 1] + (monat == 2 && schalt ? 1 : 0);
}

// Year, month, day of "YYYY-MM-DD…"; none for no calendar day.
std::optional<std::tm> tag_von(std::string_view s) {
  // Looks at the first ten characters only; whatever follows is for the caller to judge. The
  // length test has to come first because the other two index into the text.
  if (s.size() < 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  const int j = zahl_an(s, 0, 4), m = zahl_an(s, 5, 2), t = zahl_an(s, 8, 2);
  // The month range is tested before tage_im_monat uses the month as an index. A -1 from zahl_an
  // falls out of these ranges too.
  if (j < 1900 || j > 2999 || m < 1 || m > 12 || t < 1 || t > tage_im_monat(j, m))
    return std::nullopt;
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0. The time of day stays zero until a caller
  // sets it.
  tm.tm_year = j - 1900;
  tm.tm_mon = m - 1;
  tm.tm_mday = t;
  return tm;
}

// Checks the five characters from von on and ignores what comes after them. 23:59 is the latest
// time; 24:00 is refused.
bool uhrzeit_an(std::string_view s, std::size_t von) {
  if (s.size() < von + 5 || s[von + 2] != ':') return false;
  const int h = zahl_an(s, von, 2), m = zahl_an(s, von + 3, 2);
  return h >= 0 && h <= 23 && m >= 0 && m <= 59;
}

// Checks the named fields of one JSON object and returns the first complaint, with wo in front to
// say which entry it is about. Missing and null fields pass, and keys outside felder are not
// looked at.
std::optional<std::string> pruefe_eintrag(const Json& e, const std::string& wo,
                                          std::initializer_list<const char*> felder) {
  if (!e.is_object()) return wo + " ist kein Objekt";
  for (const char* f : felder) {
    auto it = e.find(f);
    if (it == e.end() || it->is_null()) continue;
    if (!it->is_string()) return wo + ": " + f + " ist kein Text";
    const auto& s = it->get_ref<const std::string&>();
    const std::string feld = std::string(f);
    // These fields get the larger limit. All but url may also hold line breaks and tabs, hence the
    // second condition in the call below.
    const bool lang = feld == "note" || feld == "url" || feld == "detail" || feld == "playlist";
    if (auto g =
            pruefe_text(wo + ": " + feld, s, lang ? MAX_LANG : MAX_KURZ, lang && feld != "url"))
      return g;
    // An empty string counts as not filled in, so it skips this format check and the two after it.
    if (feld == "url" && !s.empty() && !gueltiger_link(s))
      return wo + ": url ist kein Link (http:// oder https://)";
    if (feld == "time" && !s.empty() && !gueltige_uhrzeit(s))
      return wo + ": time ist keine Uhrzeit (HH:MM)";
    if (feld == "iso" && !s.empty() && !gueltige_iso(s))
      return wo + ": iso ist kein Zeitpunkt (JJJJ-MM-TTTHH:MM)";
  }
  return std::nullopt;
}

// Checks an optional list: missing or null is fine, another type is not. The length is checked
// before the entries, so an oversized list is refused without walking it. Entries are numbered
// from 1 in messages, as in "Wunsch 3: title ist kein Text".
std::optional<std::string> pruefe_liste(const Json& plan, const char* name, std::size_t max,
                                        const char* einzeln,
                                        std::initializer_list<const char*> felder) {
  auto it = plan.find(name);
  if (it == plan.end() || it->is_null()) return std::nullopt;
  if (!it->is_array()) return std::string(name) + " ist keine Liste";
  if (it->size() > max)
    return std::string(name) + ": mehr als " + std::to_string(max) + " Eintraege";
  std::size_t nr = 0;
  for (const auto& e : *it)
    if (auto g = pruefe_eintrag(e, std::string(einzeln) + " " + std::to_string(++nr), felder))
      return g;
  return std::nullopt;
}

// Reads by position, so the order must match BUCHUNG_SPALTEN. Queries that append their own
// columns find them from index 10 on.
Buchung buchung_aus(const Zeile& z) {
  // id, datum, occasion, kunde, ort, kontakt, gaeste, ankunft, plan_json, version
  Buchung b;
  b.id = ganz(z[0]);
  b.datum = text(z[1]);
  b.occasion = text(z[2]);
  b.kunde = text(z[3]);
  b.ort = text(z[4]);
  b.kontakt = text(z[5]);
  b.gaeste = ganz_opt(z[6]);
  b.ankunft = text(z[7]);
  // With exceptions switched off, unreadable JSON yields a discarded value, which is no object
  // either. Both cases end as an empty object, so users of the plan can rely on find and []
  // working.
  b.plan = Json::parse(text(z[8]), nullptr, false);
  if (!b.plan.is_object()) b.plan = Json::object();
  b.version = ganz(z[9]);
  return b;
}

// The prefix means that each query using this list must give the table buchung the alias b.
const char* const BUCHUNG_SPALTEN =
    "b.id, b.datum, b.occasion, b.kunde, b.ort, b.kontakt, b.gaeste, b.ankunft, b.plan_json, "
    "b.version";

// The DJ of a booking inside a transaction.
Ergebnis besitz(Sql& sql, std::int64_t dj, std::int64_t buchung) {
  // Tells a booking that does not exist (unbekannt) from one of another DJ (fremd). Running in the
  // caller's transaction ties the answer to the reads and writes that follow it.
  auto r = sql.abfrage("SELECT dj_id FROM buchung WHERE id = $1", {buchung});
  if (r.empty()) return Ergebnis::unbekannt;
  return ganz(r[0][0]) == dj ? Ergebnis::ok : Ergebnis::fremd;
}

// The time a session is linked by: the middle one of its titles' times,
// else its start; none when neither reads.
std::optional<Sekunden> sitzungszeit(Sql& sql, std::int64_t sitzung,
                                     const std::optional<std::string>& started_at) {
  // Title times that are NULL or do not parse are left out, so the middle is taken from the
  // readable ones only.
  std::vector<Sekunden> zeiten;
  for (const auto& z : sql.abfrage("SELECT played_at FROM play WHERE sitzung_id = $1", {sitzung}))
    if (z[0])
      if (auto s = utc_sekunden(*z[0])) zeiten.push_back(*s);
  if (!zeiten.empty()) {
    // nth_element puts just the middle value in its place, without a full sort. With four times
    // the index is 2, the third smallest. A single stray time shifts the middle far less than it
    // would shift an average.
    std::nth_element(zeiten.begin(), zeiten.begin() + static_cast<long>(zeiten.size() / 2),
                     zeiten.end());
    return zeiten[zeiten.size() / 2];
  }
  if (started_at) return utc_sekunden(*started_at);
  return std::nullopt;
}

// Recomputes the booking of each session of the DJ that was not assigned by hand; sessions with
// von_hand = 1 stay as they are. It opens no transaction itself and relies on the caller's.
void verknuepfe_in(Sql& sql, std::int64_t dj) {
  struct Abend {
    Fenster f;
    std::int64_t id;
  };
  // Sorted by date and then id, so of two bookings on the same day the one with the lower id gets
  // the session. Windows of neighbouring days do not overlap: one ends at 10:00, the next begins
  // at noon. Bookings whose date does not read are skipped.
  std::vector<Abend> abende;
  for (const auto& z :
       sql.abfrage("SELECT id, datum FROM buchung WHERE dj_id = $1 ORDER BY datum, id", {dj}))
    if (auto f = abend(text(z[1]))) abende.push_back({*f, ganz(z[0])});
  auto sitzungen = sql.abfrage(
      "SELECT id, zeit, buchung_id, started_at FROM sitzung WHERE dj_id = $1 AND von_hand = 0"
      " ORDER BY id",
      {dj});
  // Without bookings nothing links; the times wait until there are some.
  if (abende.empty()) {
    sql.aendere(
        "UPDATE sitzung SET buchung_id = NULL WHERE dj_id = $1 AND von_hand = 0 "
        "AND buchung_id IS NOT NULL",
        {dj});
    return;
  }
  for (const auto& z : sitzungen) {
    const std::int64_t id = ganz(z[0]);
    // The time is worked out once and kept in the column zeit; NULL means not yet done. A stored
    // time is not recomputed here, so a session whose titles change keeps its old time until the
    // column is NULL again.
    std::optional<Sekunden> zeit = ganz_opt(z[1]);
    if (!zeit) {
      // -1: the session has no time that reads.
      zeit = sitzungszeit(sql, id, z[3]).value_or(-1);
      // The -1 is stored as well, which spares later runs from reading all titles of such a
      // session again.
      sql.aendere("UPDATE sitzung SET zeit = $1 WHERE id = $2", {*zeit, id});
    }
    // Stays empty when no evening fits, which removes a link left from a booking that has since
    // moved or gone.
    std::optional<std::int64_t> ziel;
    // The start of the window belongs to the evening, its end does not. Times before 1970 are
    // negative and count as no time, like the stored -1.
    if (*zeit >= 0)
      for (const auto& a : abende)
        if (*zeit >= a.f.von && *zeit < a.f.bis) {
          ziel = a.id;
          break;
        }
    // Only a changed link is written, so a repeated run over unchanged data updates no rows here.
    if (ziel != ganz_opt(z[2]))
      sql.aendere("UPDATE sitzung SET buchung_id = $1 WHERE id = $2", {opt(ziel), id});
  }
}

std::string plan_text(const Json& plan) { return json_text(plan); }

// A missing list is created, and a value of another type under that name is replaced by an empty
// list. plan must be an object. The pointer leads into plan and holds only as long as that entry
// is not removed or replaced.
Json* liste_in(Json& plan, const char* name) {
  auto& l = plan[name];
  if (!l.is_array()) l = Json::array();
  return &l;
}

// Adds an accepted wish to the plan; false when its list is full.
bool in_plan(Json& plan, const Wunsch& w) {
  // Works on the plan in memory only; saving it, or dropping it when a wish does not fit, is up to
  // entscheiden.
  switch (w.art) {
    case WunschArt::song: {
      Json* l = liste_in(plan, "songs");
      if (l->size() >= MAX_SONGS) return false;
      l->push_back(Json{{"title", w.title}, {"note", w.note}, {"url", w.url}});
      return true;
    }
    case WunschArt::playlist: {
      Json* l = liste_in(plan, "playlists");
      if (l->size() >= MAX_PLAYLISTS) return false;
      l->push_back(Json{{"title", w.title}, {"note", w.note}, {"url", w.url}});
      return true;
    }
    // A style already in the list counts as added, compared through ascii_klein. This is looked up
    // before the length, so a repeated style is accepted even when the list is full.
    case WunschArt::stil: {
      Json* l = liste_in(plan, "styles");
      for (const auto& s : *l)
        if (s.is_string() && ascii_klein(s.get<std::string>()) == ascii_klein(w.title)) return true;
      if (l->size() >= MAX_STILE) return false;
      l->push_back(w.title);
      return true;
    }
  }
  return false;
}

// Reads back what art_name wrote into the column art. Unknown text becomes a song, so a new kind
// has to be added in both functions.
WunschArt art_von(const std::string& s) {
  if (s == "stil") return WunschArt::stil;
  if (s == "playlist") return WunschArt::playlist;
  return WunschArt::song;
}

// Reads by position and must follow the order of WUNSCH_SPALTEN. Status 0 is open; entscheiden
// writes 1 for accepted and 2 for declined.
Wunsch wunsch_aus(const Zeile& z) {
  // id, art, title, note, url, eingegangen, status
  Wunsch w;
  w.id = ganz(z[0]);
  w.art = art_von(text(z[1]));
  w.title = text(z[2]);
  w.note = text(z[3]);
  w.url = text(z[4]);
  w.eingegangen = ganz(z[5]);
  w.status = static_cast<WunschStatus>(ganz(z[6]));
  return w;
}

// No alias in front here, unlike BUCHUNG_SPALTEN, so these columns are read from wunsch alone.
const char* const WUNSCH_SPALTEN = "id, art, title, note, url, eingegangen, status";

}  // namespace

// These names are stored in the database, so changing one would make art_von misread existing
// rows.
std::string_view art_name(WunschArt a) {
  switch (a) {
    case WunschArt::song:
      return "song";
    case WunschArt::stil:
      return "stil";
    case WunschArt::playlist:
      return "playlist";
  }
  return "song";
}

// The limit counts bytes, not characters: an "ä" takes two. name only serves as the start of the
// message.
std::optional<std::string> pruefe_text(std::string_view name, std::string_view s, std::size_t max,
                                       bool mehrzeilig) {
  const std::string n(name);
  if (s.size() > max) return n + " ist laenger als " + std::to_string(max) + " Bytes";
  if (!utf8_gueltig(s)) return n + " ist kein gueltiger UTF-8-Text";
  for (char c : s) {
    // Without the unsigned value, bytes from 0x80 up could be negative where char is signed, and
    // every umlaut would count as a control character.
    const auto u = static_cast<unsigned char>(c);
    if (u == 0x7f || (u < 0x20 && !(mehrzeilig && (c == '\n' || c == '\r' || c == '\t'))))
      return n + " enthaelt ein Steuerzeichen";
  }
  return std::nullopt;
}

// tag_von accepts text after the day, so the exact length is what rules out a date with something
// behind it.
bool gueltiges_datum(std::string_view s) { return s.size() == 10 && tag_von(s).has_value(); }
bool gueltige_uhrzeit(std::string_view s) { return s.size() == 5 && uhrzeit_an(s, 0); }
// Takes 16 characters as in 2024-06-01T19:30, or 19 with seconds. A space instead of the T, a
// fraction or a zone is refused. The length is tested first so that the fixed indexes below exist.
bool gueltige_iso(std::string_view s) {
  if (!(s.size() == 16 || s.size() == 19) || !tag_von(s) || s[10] != 'T' || !uhrzeit_an(s, 11))
    return false;
  if (s.size() == 19) {
    const int sek = zahl_an(s, 17, 2);
    return s[16] == ':' && sek >= 0 && sek <= 59;
  }
  return true;
}
// The scheme must be written in lower case, and a bare scheme is too short to pass. Spaces,
// control characters, double quotes and angle brackets are refused anywhere in the link; whether
// the host exists is not checked.
bool gueltiger_link(std::string_view s) {
  const bool schema = s.substr(0, 7) == "http://" || s.substr(0, 8) == "https://";
  if (!schema || s.size() <= 8) return false;
  return std::none_of(s.begin(), s.end(), [](char c) {
    return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f || c == '"' || c == '<' || c == '>';
  });
}

// Each part of the plan is optional and may be null. The first complaint ends the check.
std::optional<std::string> pruefe_plan(const Json& plan) {
  if (!plan.is_object()) return "Plan ist kein JSON-Objekt";
  if (auto it = plan.find("facts"); it != plan.end() && !it->is_null())
    if (auto g = pruefe_eintrag(*it, "facts", {"couple", "djArrival"})) return g;
  if (auto it = plan.find("styles"); it != plan.end() && !it->is_null()) {
    if (!it->is_array()) return "styles ist keine Liste";
    if (it->size() > MAX_STILE)
      return "styles: mehr als " + std::to_string(MAX_STILE) + " Eintraege";
    // Styles are plain strings, not objects, so they cannot go through pruefe_liste.
    for (const auto& s : *it) {
      if (!s.is_string()) return "styles: ein Eintrag ist kein Text";
      if (auto g = pruefe_text("styles", s.get_ref<const std::string&>(), MAX_KURZ)) return g;
    }
  }
  if (auto g = pruefe_liste(plan, "songs", MAX_SONGS, "Wunsch", {"title", "note", "url"})) return g;
  if (auto g = pruefe_liste(plan, "timeline", MAX_ZEITPLAN, "Ablauf",
                            {"time", "iso", "title", "detail", "playlist"}))
    return g;
  if (auto g = pruefe_liste(plan, "playlists", MAX_PLAYLISTS, "Playlist", {"title", "note", "url"}))
    return g;
  // Last: only valid texts can be written out.
  if (json_text(plan).size() > MAX_PLAN_BYTES)
    return "Plan ist groesser als " + std::to_string(MAX_PLAN_BYTES / 1024) + " KiB";
  return std::nullopt;
}

// Only the date is required; the text fields may be empty and the guest count may be unset. The
// plan comes last because it takes the most work.
std::optional<std::string> pruefe_buchung(const Buchung& b) {
  if (!gueltiges_datum(b.datum)) return "Datum ist kein Kalendertag (JJJJ-MM-TT)";
  if (auto g = pruefe_text("Anlass", b.occasion, MAX_KURZ)) return g;
  if (auto g = pruefe_text("Kunde", b.kunde, MAX_KURZ)) return g;
  if (auto g = pruefe_text("Ort", b.ort, MAX_KURZ)) return g;
  if (auto g = pruefe_text("Kontakt", b.kontakt, MAX_KURZ)) return g;
  if (!b.ankunft.empty() && !gueltige_uhrzeit(b.ankunft))
    return "Ankunft ist keine Uhrzeit (HH:MM)";
  if (b.gaeste && (*b.gaeste < 0 || *b.gaeste > 100000))
    return "Gaeste: eine Zahl von 0 bis 100000";
  return pruefe_plan(b.plan);
}

// The window in which a session counts as part of this date: local noon until 10:00 the next
// morning, in UTC seconds. A title played at 02:30 on 2 June thus belongs to the booking of 1
// June.
std::optional<Fenster> abend(std::string_view datum) {
  if (!gueltiges_datum(datum)) return std::nullopt;
  auto tag = tag_von(datum);
  // The next calendar day, by way of noon UTC.
  std::tm mittag = *tag;
  mittag.tm_hour = 12;
  // UTC has no clock changes, so 24 hours after noon is always noon of the next day. 2024-12-31
  // leads to 2025-01-01 without any month or year arithmetic here.
  const std::time_t morgen = timegm(&mittag) + 86400;
  std::tm n{};
  gmtime_r(&morgen, &n);
  // Both ends are converted from local time separately. The window is normally 22 hours long, and
  // an hour shorter or longer when the clocks change that night.
  auto von = lokal_zu_mikros(tag->tm_year + 1900, tag->tm_mon + 1, tag->tm_mday, 12, 0, 0);
  auto bis = lokal_zu_mikros(n.tm_year + 1900, n.tm_mon + 1, n.tm_mday, 10, 0, 0);
  if (!von || !bis) return std::nullopt;
  return Fenster{*von / 1000000, *bis / 1000000};
}

// Reads a date, a space or T, and a time with seconds, then optionally a fraction and a Z. The
// time is taken as UTC even without the Z, and an offset such as +02:00 gives none.
// "1970-01-02T00:00:10.5Z" becomes 86410; the fraction is dropped.
std::optional<Sekunden> utc_sekunden(std::string_view s) {
  if (s.size() < 19 || !tag_von(s) || (s[10] != ' ' && s[10] != 'T') || !uhrzeit_an(s, 11) ||
      s[16] != ':')
    return std::nullopt;
  const int sek = zahl_an(s, 17, 2);
  if (sek < 0 || sek > 59) return std::nullopt;
  // i walks over the optional tail and must end exactly at the end of the text, or something
  // unknown follows the time.
  std::size_t i = 19;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  }
  if (i < s.size() && s[i] == 'Z') ++i;
  if (i != s.size()) return std::nullopt;
  std::tm tm = *tag_von(s);
  tm.tm_hour = zahl_an(s, 11, 2);
  tm.tm_min = zahl_an(s, 14, 2);
  tm.tm_sec = sek;
  return static_cast<Sekunden>(timegm(&tm));
}

std::vector<Buchung> Buchungen::liste(std::int64_t dj) {
  std::vector<Buchung> out;
  sp_.sql_transaktion([&](Sql& sql) {
    // Clearing inside the lambda keeps rows from doubling should the body run more than once; the
    // other list methods do the same.
    out.clear();
    for (const auto& z : sql.abfrage(
             std::string("SELECT ") + BUCHUNG_SPALTEN +
                 ", (SELECT count(*) FROM wunsch w WHERE w.buchung_id = b.id AND w.status = 0),"
                 " (SELECT count(*) FROM sitzung s WHERE s.buchung_id = b.id)"
                 " FROM buchung b WHERE b.dj_id = $1 ORDER BY b.datum DESC, b.id DESC",
             {dj})) {
      Buchung b = buchung_aus(z);
      // The two counts follow the ten booking columns, so a column added to BUCHUNG_SPALTEN shifts
      // these indexes.
      b.offen = ganz(z[10]);
      b.sessions = ganz(z[11]);
      out.push_back(std::move(b));
    }
  });
  return out;
}

// aus is written only when the result is ok. The row is sure to be there for r.at(0) because
// besitz has just found it in the same transaction.
Ergebnis Buchungen::hole(std::int64_t dj, std::int64_t id, Buchung& aus) {
  Ergebnis e = Ergebnis::unbekannt;
  sp_.sql_transaktion([&](Sql& sql) {
    e = besitz(sql, dj, id);
    if (e != Ergebnis::ok) return;
    auto r = sql.abfrage(
        std::string("SELECT ") + BUCHUNG_SPALTEN + " FROM buchung b WHERE b.id = $1", {id});
    aus = buchung_aus(r.at(0));
  });
  return e;
}

// A new booking starts at version 1, with the same time as created and changed. Linking runs after
// the insert, so sessions uploaded earlier can attach to the new booking at once.
std::int64_t Buchungen::anlegen(std::int64_t dj, const Buchung& b, Sekunden jetzt) {
  std::int64_t id = 0;
  sp_.sql_transaktion([&](Sql& sql) {
    auto r = sql.abfrage(
        "INSERT INTO buchung (dj_id, datum, occasion, kunde, ort, kontakt, gaeste, ankunft,"
        " plan_json, version, angelegt, geaendert) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, 1,"
        " $10, $10) RETURNING id",
        {dj, b.datum, b.occasion, b.kunde, b.ort, b.kontakt, opt(b.gaeste), b.ankunft,
         plan_text(b.plan), jetzt});
    id = ganz(r.at(0)[0]);
    verknuepfe_in(sql, dj);
  });
  return id;
}

// b.version must be the version the caller has read. If two editors both read version 4, the first
// save makes it 5; the second finds no row with version 4 and gets veraltet, with nothing
// overwritten.
Ergebnis Buchungen::aendern(std::int64_t dj, const Buchung& b, Sekunden jetzt) {
  Ergebnis e = Ergebnis::unbekannt;
  sp_.sql_transaktion([&](Sql& sql) {
    e = besitz(sql, dj, b.id);
    if (e != Ergebnis::ok) return;
    const auto n = sql.aendere(
        "UPDATE buchung SET datum = $1, occasion = $2, kunde = $3, ort = $4, kontakt = $5,"
        " gaeste = $6, ankunft = $7, plan_json = $8, version = version + 1, geaendert = $9"
        " WHERE id = $10 AND version = $11",
        {b.datum, b.occasion, b.kunde, b.ort, b.kontakt, opt(b.gaeste), b.ankunft,
         plan_text(b.plan), jetzt, b.id, b.version});
    // The owner check has already found the booking, so a miss here means that the version
    // differs.
    if (n != 1) {
      e = Ergebnis::veraltet;
      return;
    }
    // The date may have changed, which can take sessions away from this booking or bring new ones.
    verknuepfe_in(sql, dj);
  });
  return e;
}

// Sessions are released first, including those assigned by hand, which become automatic again.
// Wishes go before the links they name, and the booking goes last, so no step leaves a row
// pointing at a deleted one. The final linking may give the freed sessions to another booking of
// the same evening.
Ergebnis Buchungen::loeschen(std::int64_t dj, std::int64_t id) {
  Ergebnis e = Ergebnis::unbekannt;
  sp_.sql_transaktion([&](Sql& sql) {
    e = besitz(sql, dj, id);
    if (e != Ergebnis::ok) return;
    sql.aendere("UPDATE sitzung SET buchung_id = NULL, von_hand = 0 WHERE buchung_id = $1", {id});
    sql.aendere("DELETE FROM wunsch WHERE buchung_id = $1", {id});
    sql.aendere("DELETE FROM kundenlink WHERE buchung_id = $1", {id});
    sql.aendere("DELETE FROM buchung WHERE id = $1", {id});
    verknuepfe_in(sql, dj);
  });
  return e;
}

// The returned secret cannot be fetched again later: the table keeps only its digest. When nothing
// is returned, e says why.
std::optional<std::string> Buchungen::link_anlegen(std::int64_t dj, std::int64_t buchung,
                                                   Sekunden dauer, Sekunden jetzt, Ergebnis& e) {
  const std::string geheimnis = neues_token();
  std::optional<std::string> out;
  sp_.sql_transaktion([&](Sql& sql) {
    out.reset();
    e = besitz(sql, dj, buchung);
    if (e != Ergebnis::ok) return;
    // Only links that still work count towards the limit, so revoking one or letting it expire
    // makes room.
    auto r = sql.abfrage(
        "SELECT count(*) FROM kundenlink WHERE buchung_id = $1 AND widerrufen = 0 AND ablauf > $2",
        {buchung, jetzt});
    if (ganz(r.at(0)[0]) >= MAX_LINKS) {
      e = Ergebnis::voll;
      return;
    }
    sql.aendere(
        "INSERT INTO kundenlink (buchung_id, digest, angelegt, ablauf, widerrufen)"
        " VALUES ($1, $2, $3, $4, 0)",
        {buchung, token_digest(geheimnis), jetzt, jetzt + dauer});
    out = geheimnis;
  });
  return out;
}

// The row is marked, not deleted, so wishes sent through it keep their link and links() can still
// show it. The condition on buchung_id stops a link id of another booking from being revoked
// through this one.
Ergebnis Buchungen::link_widerrufen(std::int64_t dj, std::int64_t buchung, std::int64_t link) {
  Ergebnis e = Ergebnis::unbekannt;
  sp_.sql_transaktion([&](Sql& sql) {
    e = besitz(sql, dj, buchung);
    if (e != Ergebnis::ok) return;
    if (sql.aendere("UPDATE kundenlink SET widerrufen = 1 WHERE id = $1 AND buchung_id = $2",
                    {link, buchung}) != 1)
      e = Ergebnis::unbekannt;
  });
  return e;
}

// A booking that is unknown or belongs to another DJ gives an empty list, the same as one without
// links.
std::vector<Kundenlink> Buchungen::links(std::int64_t dj, std::int64_t buchung) {
  std::vector<Kundenlink> out;
  sp_.sql_transaktion([&](Sql& sql) {
    out.clear();
    if (besitz(sql, dj, buchung) != Ergebnis::ok) return;
    for (const auto& z : sql.abfrage("SELECT k.id, k.angelegt, k.ablauf, k.widerrufen,"
                                     " (SELECT count(*) FROM wunsch w WHERE w.link_id = k.id)"
                                     " FROM kundenlink k WHERE k.buchung_id = $1 ORDER BY k.id",
                                     {buchung}))
      out.push_back({ganz(z[0]), ganz(z[1]), ganz(z[2]), ganz(z[3]) != 0, ganz(z[4])});
  });
  return out;
}

// Finds the link by the digest of the presented secret. An unknown, revoked or expired link and a
// locked DJ all give the same empty result, so the caller cannot tell them apart. Locking a DJ
// thus shuts all the customer links of that account without changing them.
std::optional<Zugang> Buchungen::zugang(const std::string& geheimnis, Sekunden jetzt) {
  std::optional<Zugang> out;
  sp_.sql_transaktion([&](Sql& sql) {
    out.reset();
    auto r = sql.abfrage(
        "SELECT k.id, b.id, b.datum, b.occasion, k.ablauf FROM kundenlink k"
        " JOIN buchung b ON b.id = k.buchung_id JOIN dj d ON d.id = b.dj_id"
        " WHERE k.digest = $1 AND k.widerrufen = 0 AND k.ablauf > $2 AND NOT d.gesperrt",
        {token_digest(geheimnis), jetzt});
    if (r.empty()) return;
    out = Zugang{ganz(r[0][0]), ganz(r[0][1]), text(r[0][2]), text(r[0][3]), ganz(r[0][4])};
  });
  return out;
}

// Stores a form completely or not at all: each limit is checked before the first insert.
Buchungen::Einsendung Buchungen::einreichen(const Zugang& z, const std::vector<Wunsch>& w,
                                            Sekunden jetzt) {
  Einsendung e = Einsendung::ok;
  sp_.sql_transaktion([&](Sql& sql) {
    e = Einsendung::ok;
    // The link may have been revoked since the form was opened.
    if (sql.abfrage("SELECT 1 FROM kundenlink WHERE id = $1 AND widerrufen = 0 AND ablauf > $2",
                    {z.link_id, jetzt})
            .empty()) {
      e = Einsendung::weg;
      return;
    }
    // Forms of the last hour: the distinct arrival times of the link's wishes.
    auto oft = sql.abfrage(
        "SELECT count(DISTINCT eingegangen) FROM wunsch WHERE link_id = $1 AND eingegangen > $2",
        {z.link_id, jetzt - 3600});
    if (ganz(oft.at(0)[0]) >= EINSENDUNGEN_PRO_STUNDE) {
      e = Einsendung::zu_oft;
      return;
    }
    // This limit covers the whole booking, across all its links. Wishes already decided do not
    // count, so the DJ makes room by accepting or declining.
    auto offen = sql.abfrage("SELECT count(*) FROM wunsch WHERE buchung_id = $1 AND status = 0",
                             {z.buchung_id});
    if (ganz(offen.at(0)[0]) + static_cast<std::int64_t>(w.size()) > MAX_OFFEN) {
      e = Einsendung::zu_viele_offen;
      return;
    }
    for (const auto& x : w)
      sql.aendere(
          "INSERT INTO wunsch (buchung_id, link_id, art, title, note, url, eingegangen, status)"
          " VALUES ($1, $2, $3, $4, $5, $6, $7, 0)",
          {z.buchung_id, z.link_id, std::string(art_name(x.art)), x.title, x.note, x.url, jetzt});
  });
  return e;
}

// There is no owner check here; the link id is meant to come from a Zugang that zugang() has
// returned.
std::vector<Wunsch> Buchungen::wuensche_des_links(std::int64_t link) {
  std::vector<Wunsch> out;
  sp_.sql_transaktion([&](Sql& sql) {
    out.clear();
    for (const auto& z : sql.abfrage(std::string("SELECT ") + WUNSCH_SPALTEN +
                                         " FROM wunsch WHERE link_id = $1 ORDER BY id",
                                     {link}))
      out.push_back(wunsch_aus(z));
  });
  return out;
}

std::vector<Wunsch> Buchungen::wuensche(std::int64_t dj, std::int64_t buchung) {
  std::vector<Wunsch> out;
  sp_.sql_transaktion([&](Sql& sql) {
    out.clear();
    if (besitz(sql, dj, buchung) != Ergebnis::ok) return;
    // Open wishes come first, then the decided ones, each group in order of arrival by id.
    for (const auto& z : sql.abfrage(std::string("SELECT ") + WUNSCH_SPALTEN +
                                         " FROM wunsch WHERE buchung_id = $1"
                                         " ORDER BY CASE WHEN status = 0 THEN 0 ELSE 1 END, id",
                                     {buchung}))
      out.push_back(wunsch_aus(z));
  });
  return out;
}

// Without a wish id, all open wishes of the booking are decided together. Accepting is all or
// nothing: if one wish does not fit into the plan, none is accepted and all stay open.
Ergebnis Buchungen::entscheiden(std::int64_t dj, std::int64_t buchung,
                                std::optional<std::int64_t> wunsch, bool annehmen, Sekunden jetzt) {
  Ergebnis e = Ergebnis::unbekannt;
  sp_.sql_transaktion([&](Sql& sql) {
    e = besitz(sql, dj, buchung);
    if (e != Ergebnis::ok) return;
    std::vector<Zeile> offen =
        wunsch ? sql.abfrage(std::string("SELECT ") + WUNSCH_SPALTEN +
                                 " FROM wunsch WHERE id = $1 AND buchung_id = $2 AND status = 0",
                             {*wunsch, buchung})
               : sql.abfrage(std::string("SELECT ") + WUNSCH_SPALTEN +
                                 " FROM wunsch WHERE buchung_id = $1 AND status = 0 ORDER BY id",
                             {buchung});
    if (offen.empty()) {
      // A named wish that is not open, or not of this booking, is reported as unbekannt. Deciding
      // all when none is open is simply done.
      e = wunsch ? Ergebnis::unbekannt : Ergebnis::ok;
      return;
    }
    if (annehmen) {
      auto r = sql.abfrage(
          std::string("SELECT ") + BUCHUNG_SPALTEN + " FROM buchung b WHERE b.id = $1", {buchung});
      // A copy in memory, so the early returns below leave the stored plan untouched.
      Buchung b = buchung_aus(r.at(0));
      for (const auto& z : offen)
        if (!in_plan(b.plan, wunsch_aus(z))) {
          e = Ergebnis::voll;
          return;
        }
      // The lists can be within their counts and still be too large in bytes. This is the same
      // limit that pruefe_plan sets, so the plan can still be saved through the editor afterwards.
      if (json_text(b.plan).size() > MAX_PLAN_BYTES) {
        e = Ergebnis::voll;
        return;
      }
      // Raising the version makes a save from an editor that still shows the old plan fail with
      // veraltet, instead of dropping the wishes just added. No version test is needed because the
      // plan was read in this transaction.
      sql.aendere(
          "UPDATE buchung SET plan_json = $1, version = version + 1, geaendert = $2 WHERE id = $3",
          {plan_text(b.plan), jetzt, buchung});
    }
    // Declining changes only these rows; the plan and the version of the booking stay as they are.
    for (const auto& z : offen)
      sql.aendere("UPDATE wunsch SET status = $1 WHERE id = $2",
                  {std::int64_t{annehmen ? 1 : 2}, ganz(z[0])});
  });
  return e;
}

// Newest sessions first. Those without a computed time sort as 0, and those with the stored -1
// come after them.
std::vector<SitzungZeile> Buchungen::sitzungen(std::int64_t dj) {
  std::vector<SitzungZeile> out;
  sp_.sql_transaktion([&](Sql& sql) {
    out.clear();
    for (const auto& z :
         sql.abfrage("SELECT id, source, source_uuid, started_at, titel, zeit, buchung_id, von_hand"
                     " FROM sitzung WHERE dj_id = $1 ORDER BY coalesce(zeit, 0) DESC, id DESC",
                     {dj})) {
      SitzungZeile s;
      s.id = ganz(z[0]);
      s.source = text(z[1]);
      s.source_uuid = text(z[2]);
      s.started_at = z[3];
      s.titel = ganz(z[4]);
      s.zeit = ganz_opt(z[5]);
      // The -1 is a marker for the linking only; outside it, the session simply has no time.
      if (s.zeit && *s.zeit < 0) s.zeit.reset();
      s.buchung_id = ganz_opt(z[6]);
      s.von_hand = ganz(z[7]) != 0;
      out.push_back(std::move(s));
    }
  });
  return out;
}

// Three cases: automatisch hands the session back to the linking by time and ignores buchung; a
// booking ties the session to it; no booking fixes it as belonging to none. The last two set
// von_hand, so later linking leaves them alone.
Ergebnis Buchungen::zuordnen(std::int64_t dj, std::int64_t sitzung,
                             std::optional<std::int64_t> buchung, bool automatisch) {
  Ergebnis e = Ergebnis::unbekannt;
  sp_.sql_transaktion([&](Sql& sql) {
    auto r = sql.abfrage("SELECT dj_id FROM sitzung WHERE id = $1", {sitzung});
    if (r.empty()) {
      e = Ergebnis::unbekannt;
      return;
    }
    if (ganz(r[0][0]) != dj) {
      e = Ergebnis::fremd;
      return;
    }
    if (automatisch) {
      // The mark has to be cleared first, because verknuepfe_in only reads sessions with von_hand
      // = 0.
      sql.aendere("UPDATE sitzung SET von_hand = 0 WHERE id = $1", {sitzung});
      verknuepfe_in(sql, dj);
      e = Ergebnis::ok;
      return;
    }
    if (buchung) {
      // The session is already known to be the DJ's own; the booking must be as well, or a session
      // could be tied to another DJ's evening.
      e = besitz(sql, dj, *buchung);
      if (e != Ergebnis::ok) return;
    }
    sql.aendere("UPDATE sitzung SET buchung_id = $1, von_hand = 1 WHERE id = $2",
                {opt(buchung), sitzung});
    e = Ergebnis::ok;
  });
  return e;
}

// Links the DJ's sessions again outside of a booking change. The second query matters when there
// are no bookings but some sessions still name one: then the linking must run to clear them.
void Buchungen::verknuepfe(std::int64_t dj) {
  sp_.sql_transaktion([&](Sql& sql) {
    // Cheap when the DJ has no bookings: nothing to link, nothing to compute.
    if (sql.abfrage("SELECT 1 FROM buchung WHERE dj_id = $1 LIMIT 1", {dj}).empty() &&
        sql.abfrage(
               "SELECT 1 FROM sitzung WHERE dj_id = $1 AND von_hand = 0 AND buchung_id IS NOT NULL"
               " LIMIT 1",
               {dj})
            .empty())
      return;
    verknuepfe_in(sql, dj);
  });
}

// Builds one JSON object with three lists: bookings, linked sessions and their titles. The order
// matters, since the links use the customer names gathered from the bookings, and the titles use
// the identifiers assigned with the links. Sessions without a booking are left out.
Json Buchungen::fuer_app(std::int64_t dj) {
  Json out;
  sp_.sql_transaktion([&](Sql& sql) {
    Json kontext = Json::array(), links = Json::array(), plays = Json::array();
    std::map<std::int64_t, std::string> kunden;  // booking -> customer as the app shows it
    for (const auto& z :
         sql.abfrage(std::string("SELECT ") + BUCHUNG_SPALTEN +
                         " FROM buchung b WHERE b.dj_id = $1 ORDER BY b.datum, b.id",
                     {dj})) {
      const Buchung b = buchung_aus(z);
      // Only the name in event_link falls back to the couple from the plan's facts; event_kontext
      // below carries the customer field as stored.
      std::string kunde = b.kunde;
      if (kunde.empty())
        if (auto f = b.plan.find("facts"); f != b.plan.end() && f->is_object())
          if (auto c = f->find("couple"); c != f->end() && c->is_string())
            kunde = c->get<std::string>();
      kunden[b.id] = kunde;
      kontext.push_back(Json{{"event_id", b.id},
                             {"datum", b.datum},
                             {"occasion", b.occasion},
                             {"kunde", b.kunde},
                             {"ort", b.ort},
                             {"kontakt", b.kontakt},
                             {"gaeste", b.gaeste ? Json(*b.gaeste) : Json(nullptr)},
                             {"ankunft", b.ankunft},
                             {"plan_json", text(z[8])}});
    }
    // The app keys sessions by their identifier alone; the rare identifier
    // that two sources share gets its source in front.
    std::map<std::int64_t, std::string> uuid;
    std::set<std::string> vergeben;
    // The order by id decides who keeps the plain identifier. If sources a and b both have a
    // session "42", the one with the lower id stays "42" and b's later one becomes "b:42".
    auto verknuepft = sql.abfrage(
        "SELECT s.id, s.source, s.source_uuid, s.buchung_id, b.occasion, s.titel FROM sitzung s"
        " JOIN buchung b ON b.id = s.buchung_id WHERE s.dj_id = $1 ORDER BY s.id",
        {dj});
    for (const auto& z : verknuepft) {
      std::string u = text(z[2]);
      if (!vergeben.insert(u).second) {
        u = text(z[1]) + ":" + u;
        vergeben.insert(u);
      }
      uuid[ganz(z[0])] = u;
      links.push_back(Json{{"session_uuid", u},
                           {"event_nr", ganz(z[3])},
                           {"occasion", text(z[4])},
                           {"kunde", kunden[ganz(z[3])]},
                           {"track_count", ganz(z[5])}});
    }
    // Positions are counted anew for each session, without gaps: stored positions 3, 7 and 9 go
    // out as 1, 2 and 3. This needs the rows sorted by session, as a new id is what restarts the
    // count.
    std::int64_t sitzung = -1, position = 0;
    for (const auto& z :
         sql.abfrage("SELECT p.sitzung_id, p.artist, p.title, p.played_at FROM play p"
                     " JOIN sitzung s ON s.id = p.sitzung_id"
                     " WHERE s.dj_id = $1 AND s.buchung_id IS NOT NULL ORDER BY p.sitzung_id, "
                     "p.position, p.nr",
                     {dj})) {
      const std::int64_t id = ganz(z[0]);
      if (id != sitzung) {
        sitzung = id;
        position = 0;
      }
      plays.push_back(Json{{"session_uuid", uuid[id]},
                           {"position", ++position},
                           {"artist", text(z[1])},
                           {"title", text(z[2])},
                           {"played_at", z[3] ? Json(*z[3]) : Json(nullptr)}});
    }
    out = Json{{"ok", true},
               {"event_kontext", std::move(kontext)},
               {"event_link", std::move(links)},
               {"play", std::move(plays)}};
  });
  return out;
}

// Each login also removes the expired sessions of all DJs, which keeps the table from growing with
// old rows. The method takes the digest of the session secret, not the secret itself.
void Buchungen::web_anmelden(std::int64_t dj, const std::string& digest, const std::string& csrf,
                             Sekunden jetzt, Sekunden ablauf) {
  sp_.sql_transaktion([&](Sql& sql) {
    sql.aendere("DELETE FROM web_sitzung WHERE ablauf <= $1", {jetzt});
    sql.aendere(
        "INSERT INTO web_sitzung (digest, dj_id, csrf, angelegt, ablauf) VALUES ($1, $2, $3, $4, "
        "$5)",
        {digest, dj, csrf, jetzt, ablauf});
  });
}

// The lock is checked on each lookup, so locking a DJ ends open web sessions at once. The row
// stays, and the session works again if the account is unlocked before it expires.
std::optional<WebSitzung> Buchungen::web_sitzung(const std::string& digest, Sekunden jetzt) {
  std::optional<WebSitzung> out;
  sp_.sql_transaktion([&](Sql& sql) {
    out.reset();
    auto r = sql.abfrage(
        "SELECT w.dj_id, d.anzeige, w.csrf FROM web_sitzung w JOIN dj d ON d.id = w.dj_id"
        " WHERE w.digest = $1 AND w.ablauf > $2 AND NOT d.gesperrt",
        {digest, jetzt});
    if (!r.empty()) out = WebSitzung{ganz(r[0][0]), text(r[0][1]), text(r[0][2])};
  });
  return out;
}

// An unknown digest matches no row, so logging out twice does no harm.
void Buchungen::web_abmelden(const std::string& digest) {
  sp_.sql_transaktion(
      [&](Sql& sql) { sql.aendere("DELETE FROM web_sitzung WHERE digest = $1", {digest}); });
}

}  // namespace kelvo::verdano
