/*
 * Logs a DJ in to the back office over JSON POST requests, keeps the token it gets in the
 * configuration file, and turns clock times into UTC text. Both logins, console and JSON, take one
 * path: find the base URL, send name and password through `post`, require a true `ok` and a usable
 * token, then write through `konfig::aendere_conf`. The `utc` overloads feed each other, from text
 * to fields to seconds, and share one formatter. The password prompt shares its saved terminal
 * state with a signal handler, so that state must be stored before the handler is installed.
 */
#include "sync/client.h"

#include "quellen/programme.h"

#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <stdexcept>

#include "base/text.h"
#include "konfig/finden.h"
#include "quellen/programme.h"

namespace kelvo::sync {
namespace {

// ---- time stamps ----

bool schaltjahr(long j) { return (j % 4 == 0 && j % 100 != 0) || j % 400 == 0; }

// The month is range-checked before it indexes `tage`, so the order of these tests matters. Second
// 60 is refused, which means a leap second yields no time.
bool gueltig(const Zeitangabe& z) {
  static const int tage[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (z.jahr < 1 || z.jahr > 9999 || z.monat < 1 || z.monat > 12 || z.tag < 1) return false;
  if (z.stunde < 0 || z.stunde > 23 || z.minute < 0 || z.minute > 59) return false;
  if (z.sekunde < 0 || z.sekunde > 59) return false;
  // February gains a day in leap years: 2024 allows 29, 2026 allows 28, so 30 February fails in
  // both.
  int max = tage[z.monat - 1] + (z.monat == 2 && schaltjahr(z.jahr) ? 1 : 0);
  return z.tag <= max;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
long long tage_seit_epoche(long long j, int m, int t) {
  // Years are counted from March, which puts the leap day last; January and February therefore
  // belong to the year before. For 1970-01-01 this gives j = 1969, era = 4, yoe = 369, doy = 306
  // and doe = 135080, and 4 * 146097 + 135080 - 719468 = 0.
  j -= m <= 2;
  const long long era = (j >= 0 ? j : j - 399) / 400;
  const long long yoe = j - era * 400;
  const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + t - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// "YYYY-MM-DD HH:MM:SS" of seconds since the epoch in UTC, for years 1-9999.
std::optional<std::string> utc_aus_sekunden(long long s) {
  // Division truncates towards zero, so times before 1970 leave a negative rest. For s = -1 the
  // day is 0 and the rest -1; the correction makes them day -1 and 86399, that is 1969-12-31
  // 23:59:59.
  long long tage = s / 86400, rest = s % 86400;
  if (rest < 0) {
    rest += 86400;
    --tage;
  }
  // Civil date from days (inverse of tage_seit_epoche).
  long long z = tage + 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  // The corrections take out the leap days before dividing by 365. On the last day of an era, doe
  // = 146096, the sum is 146096 - 100 + 4 - 1 = 145999 and the year 399; without the last term it
  // would come out as 400.
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long j = yoe + era * 400;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month index with March as 0. For doy = 306 it is 1532 / 153 = 10, which the lines below turn
  // into day 1 of month 1.
  const long long mp = (5 * doy + 2) / 153;
  const long long t = doy - (153 * mp + 2) / 5 + 1;
  const long long m = mp < 10 ? mp + 3 : mp - 9;
  j += m <= 2;
  // A zone offset can push a valid date out of the range: 0001-01-01 00:30 at +01:00 falls into
  // year 0 and gives none.
  if (j < 1 || j > 9999) return std::nullopt;
  char buf[128];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld", j, m, t, rest / 3600,
                rest % 3600 / 60, rest % 60);
  return std::string(buf);
}

// Reads exactly `n` digits at `pos`.
std::optional<int> ziffern(std::string_view s, std::size_t& pos, int n) {
  // `pos` moves on success only, so a failed read leaves the caller's position where it was.
  if (pos + n > s.size()) return std::nullopt;
  int v = 0;
  for (int i = 0; i < n; ++i) {
    char c = s[pos + i];
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  pos += n;
  return v;
}

// Consumes `c` when it is next and otherwise leaves `pos` alone, so alternatives can be chained
// with `||`, as the parser does for the blank or 'T' between date and time.
bool zeichen(std::string_view s, std::size_t& pos, char c) {
  if (pos < s.size() && s[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}

// ---- console ----

// The terminal state to restore when a signal ends the password prompt.
termios g_gespeichert{};
// Tells the handler whether `g_gespeichert` must be put back. `volatile sig_atomic_t` is the type
// that a signal handler may share with the code it interrupts.
volatile std::sig_atomic_t g_echo_aus = 0;

// Restores the terminal, then lets the signal take its normal effect: the default action is set
// first, since raising with this handler still installed would only call it again. The process
// thus ends by the signal itself, and its parent sees that.
extern "C" void echo_zurueck(int sig) {
  if (g_echo_aus) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_gespeichert);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// One line of standard input without its line end; none at the end of input.
std::optional<std::string> zeile_lesen() {
  std::string z;
  // A last line without a line end still succeeds here, because getline then reports the end of
  // input but no failure. An empty line gives an empty string, not none.
  if (!std::getline(std::cin, z)) {
    if (z.empty()) return std::nullopt;
  }
  // getline removes only '\n'; input with CRLF line ends would otherwise leave a '\r' at the end
  // of the password.
  if (!z.empty() && z.back() == '\r') z.pop_back();
  return z;
}

// Prompts for the password and reads it; on a terminal the echo is switched
// off before the prompt appears, so nothing typed after the prompt shows.
std::optional<std::string> passwort_lesen(const char* prompt) {
  auto ohne_terminal = [&] {
    std::cout << prompt << std::flush;
    return zeile_lesen();
  };
  // With input from a pipe or a file there is no echo to switch off; the prompt and the reading
  // stay the same.
  if (!::isatty(STDIN_FILENO)) return ohne_terminal();
  termios alt{};
  if (::tcgetattr(STDIN_FILENO, &alt) != 0) return ohne_terminal();
  // Must precede the handlers, which restore from this copy.
  g_gespeichert = alt;
  auto alt_int = std::signal(SIGINT, echo_zurueck);
  auto alt_term = std::signal(SIGTERM, echo_zurueck);
  auto alt_hup = std::signal(SIGHUP, echo_zurueck);
  termios still = alt;
  still.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  // ECHONL still shows the line end while ECHO is off, so the next output starts on a new line.
  still.c_lflag |= ECHONL;
  // Set before the echo goes off: a signal in between merely restores an unchanged terminal,
  // whereas the other order could end the program with the echo still off. For the same reason the
  // flag is cleared only after the terminal is restored.
  g_echo_aus = 1;
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &still);
  std::cout << prompt << std::flush;
  auto pw = zeile_lesen();
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &alt);
  g_echo_aus = 0;
  // The previous handlers return once there is nothing left to restore, so the prompt leaves the
  // program's signal handling as it found it.
  std::signal(SIGINT, alt_int);
  std::signal(SIGTERM, alt_term);
  std::signal(SIGHUP, alt_hup);
  return pw;
}

// Overwrites a secret before its memory is released.
void vergiss(std::string& s) {
  // Writing through a volatile pointer keeps the compiler from dropping stores to memory that is
  // not read again. The loop needs the old size, so `clear` has to come last.
  volatile char* p = s.data();
  for (std::size_t i = 0; i < s.size(); ++i) p[i] = 0;
  s.clear();
}

// The host (and port) of a base URL, shown in the greeting so the DJ sees
// where the password goes.
std::string seite(const std::string& url) {
  std::string_view s = url;
  if (auto p = s.find("://"); p != std::string_view::npos) s.remove_prefix(p + 3);
  if (auto p = s.find('/'); p != std::string_view::npos) s = s.substr(0, p);
  return std::string(s);
}

// A token the program can store and send in a header: text without control
// characters or blanks.
std::optional<std::string> gueltiges_token(const Json& antwort) {
  const Json& feld_token = feld(antwort, "token");
  if (!feld_token.is_string()) return std::nullopt;
  std::string t = feld_token.get<std::string>();
  if (t.empty()) return std::nullopt;
  // The bytes are compared as unsigned; as signed char, the bytes of a non-ASCII UTF-8 character
  // would be negative and be refused as control characters.
  for (unsigned char c : t)
    if (c <= 0x20 || c == 0x7f) return std::nullopt;
  return t;
}

}  // namespace

// Strict on the type: "ja" or 1 under `ok` does not count as success.
bool ok_wahr(const Json& antwort) {
  const Json& ok = feld(antwort, "ok");
  return ok.is_boolean() && ok.get<bool>();
}

std::string als_text(const Json& wert) {
  if (wert.is_string()) return wert.get<std::string>();
  if (wert.is_null()) return "";
  return json_text(wert);
}

// Headers are checked before anything is sent. The request stands outside the try block, so HTTP
// failures reach the caller unchanged and only a parse failure becomes AntwortFehler.
Json post(const std::string& adresse, const Json& objekt, const Kopfzeilen& kopf) {
  Kopfzeilen alle;
  bool eigener_typ = false;
  for (const auto& [k, v] : kopf) {
    // A line break would smuggle another header (or a body) into the request.
    if (k.find_first_of("\r\n:") != std::string::npos ||
        v.find_first_of("\r\n") != std::string::npos)
      throw std::invalid_argument("ungueltige Kopfzeile: " + k);
    if (ascii_klein(k) == "content-type") eigener_typ = true;
  }
  if (!eigener_typ) alle.emplace_back("Content-Type", "application/json");
  alle.insert(alle.end(), kopf.begin(), kopf.end());
  HttpAntwort a = pruefe_status(http_post(adresse, json_ascii(objekt), alle, POST_TIMEOUT_S));
  try {
    // Invalid bytes are dropped first, because the JSON parser refuses text that is not valid
    // UTF-8.
    return Json::parse(utf8_ohne_fehler(a.body));
  } catch (const Json::exception& e) {
    throw AntwortFehler(std::string("Antwort ist kein JSON: ") + e.what());
  }
}

std::optional<std::string> utc(const std::optional<Zeitangabe>& zeit) {
  if (!zeit || !gueltig(*zeit)) return std::nullopt;
  const Zeitangabe& z = *zeit;
  if (!z.zone_sekunden) {
    // Without a zone the fields are read as local time; the resulting instant goes through the
    // overload for microseconds.
    auto m = lokal_zu_mikros(z.jahr, z.monat, z.tag, z.stunde, z.minute, z.sekunde);
    if (!m) return std::nullopt;
    return utc(m);
  }
  // East is positive, so the offset is subtracted: 2026-12-31 23:30 at -05:30 has the offset
  // -19800, which adds five and a half hours and gives 2027-01-01 05:00.
  long long s = tage_seit_epoche(z.jahr, z.monat, z.tag) * 86400LL + z.stunde * 3600LL +
                z.minute * 60LL + z.sekunde - *z.zone_sekunden;
  return utc_aus_sekunden(s);
}

std::optional<std::string> utc(std::optional<Mikros> zeit) {
  if (!zeit) return std::nullopt;
  // Rounds down to the whole second, also before 1970: -1 microsecond divides to 0 with a negative
  // remainder and becomes second -1.
  Mikros s = *zeit / 1000000;
  if (*zeit % 1000000 < 0) --s;
  return utc_aus_sekunden(s);
}

// Reads from left to right with one shared position `p`; each part must follow directly on the one
// before, and the first mismatch gives none. Ranges such as month 13 are left to `gueltig`.
std::optional<std::string> utc(std::string_view text) {
  std::string t = trim(text);
  std::string_view s = t;
  std::size_t p = 0;
  Zeitangabe z;
  auto j = ziffern(s, p, 4);
  if (!j || !zeichen(s, p, '-')) return std::nullopt;
  auto mo = ziffern(s, p, 2);
  if (!mo || !zeichen(s, p, '-')) return std::nullopt;
  auto ta = ziffern(s, p, 2);
  if (!ta || !(zeichen(s, p, ' ') || zeichen(s, p, 'T'))) return std::nullopt;
  auto st = ziffern(s, p, 2);
  if (!st || !zeichen(s, p, ':')) return std::nullopt;
  auto mi = ziffern(s, p, 2);
  if (!mi || !zeichen(s, p, ':')) return std::nullopt;
  auto se = ziffern(s, p, 2);
  if (!se) return std::nullopt;
  // The fraction is skipped, not rounded, but needs at least one digit after the point or comma.
  if (zeichen(s, p, '.') || zeichen(s, p, ',')) {
    std::size_t anfang = p;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9') ++p;
    if (p == anfang) return std::nullopt;
  }
  z.jahr = *j, z.monat = *mo, z.tag = *ta, z.stunde = *st, z.minute = *mi, z.sekunde = *se;
  if (p < s.size()) {
    if (s[p] == 'Z' || s[p] == 'z') {
      ++p;
      z.zone_sekunden = 0;
    } else if (s[p] == '+' || s[p] == '-') {
      const long vorzeichen = s[p] == '-' ? -1 : 1;
      ++p;
      auto h = ziffern(s, p, 2);
      if (!h) return std::nullopt;
      int m = 0;
      // Minutes are optional and so is their colon: "-05", "+0200" and "+02:00" pass, while "+02:"
      // fails for want of digits.
      if (p < s.size()) {
        zeichen(s, p, ':');
        auto mm = ziffern(s, p, 2);
        if (!mm) return std::nullopt;
        m = *mm;
      }
      if (*h > 23 || m > 59) return std::nullopt;
      // The sign covers hours and minutes together: "-05:30" gives -(18000 + 1800) = -19800.
      z.zone_sekunden = vorzeichen * (*h * 3600L + m * 60L);
    }
    // Text left over after the zone makes the whole time invalid.
    if (p != s.size()) return std::nullopt;
  }
  return utc(std::optional<Zeitangabe>(z));
}

Umfeld Umfeld::aus(const konfig::Einstellungen& e, konfig::Umgebung umgebung) {
  // Filled by position, with `verdano_url` becoming `standard_url`. The neighbouring fields are
  // strings too, so reordering the struct would swap them without a compile error.
  return Umfeld{e.conf, e.verdano_url, e.db, e.heim, std::move(umgebung)};
}

konfig::Bibliotheksorte Umfeld::bibliotheken(const konfig::Konfig& konfig) const {
  return konfig::finde_bibliotheken(quellen::programme(), umgebung, konfig, heim);
}

std::string Umfeld::basis_url(const konfig::Konfig& konfig) const {
  return konfig::basis_url(konfig, standard_url);
}

std::optional<std::string> anmelden(const Umfeld& u, const konfig::Konfig& konfig) {
  const std::string basis = u.basis_url(konfig);
  const std::string adresse = basis + ROUTE_ANMELDEN;
  std::cout << "Anmeldung mit deinem Verdano-Login (" << seite(basis) << ")." << std::endl;
  std::cout << "Benutzername: " << std::flush;
  // The end of input counts as an empty name, and the request is still sent.
  std::string name = trim(zeile_lesen().value_or(""));
  std::string passwort = passwort_lesen("Passwort: ").value_or("");
  Json anfrage{{"username", name}, {"password", passwort}};
  vergiss(passwort);
  Json antwort;
  try {
    antwort = post(adresse, anfrage);
  } catch (const HttpStatusfehler& e) {
    std::cout << "Anmeldung abgelehnt: " << utf8_ohne_fehler(e.body) << std::endl;
    return std::nullopt;
  } catch (const std::exception& e) {
    std::cout << "Verbindungsfehler: " << e.what() << std::endl;
    return std::nullopt;
  }
  if (!ok_wahr(antwort)) {
    std::cout << "Anmeldung fehlgeschlagen: " << als_text(feld(antwort, "fehler")) << std::endl;
    return std::nullopt;
  }
  // Checked before the configuration is changed, so an answer without a usable token leaves the
  // stored login as it was.
  auto token = gueltiges_token(antwort);
  if (!token) {
    std::cout << "Anmeldung fehlgeschlagen: kein gueltiges Token in der Antwort" << std::endl;
    return std::nullopt;
  }
  // Changes the stored configuration, not the caller's `konfig`, which is const and keeps its old
  // token.
  konfig::aendere_conf(
      [&](konfig::Konfig& k) {
        k.setze("verdano", "token", *token);
        k.setze("verdano", "url", basis);
      },
      u.conf);
  std::cout << "Angemeldet als " << als_text(feld(antwort, "name")) << " (dj_id "
            << als_text(feld(antwort, "dj_id")) << "). Token gespeichert in " << u.conf << "."
            << std::endl;
  return token;
}

Json cmd_status(const Umfeld& u, const konfig::Konfig& konfig) {
  const konfig::Bibliotheksorte p = u.bibliotheken(konfig);
  auto opt = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); };
  Json j{{"angemeldet", konfig.gesetzt("verdano", "token").has_value()},
         {"name", konfig.wert("verdano", "name").value_or("")}};
  Json zeilen = Json::array();
  for (const konfig::DjProgramm& q : quellen::programme()) {
    const auto pfad = p.gefunden(q.id);
    // Program ids share the top level with `angemeldet`, `name`, `url` and `programme`, so an id
    // must not equal one of these; the last two are assigned later and would replace it.
    j[q.id] = opt(pfad);
    zeilen.push_back(Json{{"id", q.id},
                          {"name", q.name},
                          {"pfad", opt(pfad)},
                          {"feld", q.einrichtung.feld},
                          {"waehlen", q.einrichtung.waehlen},
                          {"hinweis", q.einrichtung.hinweis},
                          {"datei", q.einrichtung.datei}});
  }
  j["url"] = u.basis_url(konfig);
  j["programme"] = std::move(zeilen);
  return j;
}

Json cmd_login(const Umfeld& u, const konfig::Konfig& konfig, const Json& daten) {
  if (!daten.is_object()) throw std::invalid_argument("Anfrage ist kein JSON-Objekt");
  auto text = [&](const char* name) { return als_text(feld(daten, name)); };
  const std::string basis = u.basis_url(konfig);
  Json anfrage{{"username", text("username")}, {"password", text("password")}};
  Json antwort;
  try {
    antwort = post(basis + ROUTE_ANMELDEN, anfrage);
  } catch (const HttpStatusfehler&) {
    // Any status of 400 or above gets this one text, a 500 included; the server's own body is not
    // passed on.
    return Json{{"ok", false},
                {"fehler", "Benutzername oder Passwort falsch (oder Zugang inaktiv)."}};
  } catch (const std::exception& e) {
    return Json{{"ok", false},
                {"fehler", std::string("Keine Verbindung zum Verdano: ") + e.what()}};
  }
  if (!ok_wahr(antwort)) {
    std::string fehler = als_text(feld(antwort, "fehler"));
    if (fehler.empty()) fehler = "Anmeldung fehlgeschlagen.";
    return Json{{"ok", false}, {"fehler", fehler}};
  }
  auto token = gueltiges_token(antwort);
  if (!token) return Json{{"ok", false}, {"fehler", "Anmeldung fehlgeschlagen."}};
  // Kept as JSON so that a missing name is answered as null, while the configuration gets ""
  // through `als_text`.
  Json name = feld(antwort, "name");
  konfig::aendere_conf(
      [&](konfig::Konfig& k) {
        k.setze("verdano", "token", *token);
        k.setze("verdano", "url", basis);
        k.setze("verdano", "name", als_text(name));
      },
      u.conf);
  return Json{{"ok", true}, {"name", name}, {"dj_id", feld(antwort, "dj_id")}};
}

// Works in two passes: every path is checked and collected first, then written in one change. A
// bad value for a later program therefore throws before the file is touched.
Json cmd_setpfad(const Umfeld& u, const Json& daten) {
  if (!daten.is_object()) throw std::invalid_argument("Anfrage ist kein JSON-Objekt");
  auto pfad = [&](const char* name) -> std::optional<std::string> {
    auto it = daten.find(name);
    if (it == daten.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw std::invalid_argument(std::string(name) + ": Pfad muss Text sein");
    std::string p = konfig::pruefe_pfad(name, it->get<std::string>());
    // Missing, null and empty values all mean "leave as it is", so a stored path cannot be cleared
    // this way.
    if (p.empty()) return std::nullopt;
    return p;
  };
  std::vector<std::pair<std::string, std::string>> neu;  // configuration key, path
  // Looks up registered ids only; other keys in `daten` are ignored.
  for (const konfig::DjProgramm& q : quellen::programme())
    if (auto p = pfad(q.id.c_str())) neu.emplace_back(q.conf_schluessel, std::move(*p));
  konfig::aendere_conf(
      [&](konfig::Konfig& k) {
        for (const auto& [schluessel, p] : neu) k.setze("bibliothek", schluessel, p);
      },
      u.conf);
  return Json{{"ok", true}};
}

Json cmd_abmelden(const Umfeld& u) {
  // Changes the file alone and sends no request to the back office. `cmd_status` reports an empty
  // token as not logged in.
  konfig::aendere_conf([](konfig::Konfig& k) { k.setze("verdano", "token", ""); }, u.conf);
  return Json{{"ok", true}};
}

}  // namespace kelvo::sync
