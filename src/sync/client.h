// The client of the back office Verdano: the JSON POST every call uses, the
// login that turns the DJ's Verdano user name and password into an upload
// token, and the setup commands shared by the service's setup routes and the
// command line `rirovizova_sync`.
//
// Only the token is stored (in the configuration file, mode 0600); the
// password is sent once to the back office and never stored, logged or shown.
// Every change of the configuration goes through `aendere_conf`, so changes
// from several threads of one process are all kept.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/http.h"
#include "base/json.h"
#include "base/zeit.h"
#include "konfig/einstellungen.h"
#include "konfig/konfig.h"

namespace kelvo::sync {

// What the client works with, from the program's settings: the
// configuration file, the back office's base URL unless the file stores one,
// the learned database, and how the libraries in use are found (the
// environment's, the configuration's, else the locator's).
struct Umfeld {
  std::string conf;
  std::string standard_url;
  std::string db;
  std::string heim;
  konfig::Umgebung umgebung;

  static Umfeld aus(const konfig::Einstellungen& e,
                    konfig::Umgebung umgebung = konfig::prozess_umgebung());
  // The libraries in use for a configuration, each found or none. Never
  // raises; any thread.
  konfig::Bibliotheksorte bibliotheken(const konfig::Konfig& konfig) const;
  // The base URL for a configuration: the stored one, else standard_url.
  std::string basis_url(const konfig::Konfig& konfig) const;
};

// The route of the login below the base URL.
inline constexpr const char* ROUTE_ANMELDEN = "/api/?route=dj-anmelden";
// Time-out of the POST requests, in seconds.
inline constexpr double POST_TIMEOUT_S = 60.0;

// A failure of `post` that is neither a connection failure nor an HTTP status
// of 400 or above: an answer that is not JSON.
struct AntwortFehler : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// POSTs `objekt` as JSON to `adresse` and returns the parsed answer. The body
// is pure ASCII (non-ASCII characters as \u escapes); the header
// Content-Type is "application/json" unless `kopf` names a header of the same
// name (case-insensitively), which then replaces it. Time-out 60 s.
// Raises HttpStatusfehler (status and body) for a status of 400 or above,
// HttpVerbindungsfehler for no connection or a time-out, AntwortFehler for an
// answer that is not JSON (its bytes decoded as UTF-8, invalid ones dropped).
// Any thread.
Json post(const std::string& adresse, const Json& objekt, const Kopfzeilen& kopf = {});

// A clock time as a source gives it: the fields, and the offset from UTC in
// seconds when the source names a zone.
struct Zeitangabe {
  int jahr = 1970, monat = 1, tag = 1, stunde = 0, minute = 0, sekunde = 0;
  std::optional<long> zone_sekunden;  // east of UTC positive; none: local time
};

// The time as "YYYY-MM-DD HH:MM:SS" in UTC. A time with a zone is converted
// by its offset; a time without one is taken as this computer's local time.
// None for no time, or fields that are no real date and time (month 13, hour
// 25, 30 February). Never raises; any thread.
std::optional<std::string> utc(const std::optional<Zeitangabe>& zeit);
// An instant (always with a zone) as above.
std::optional<std::string> utc(std::optional<Mikros> zeit);
// A time text "YYYY-MM-DD HH:MM:SS" or "YYYY-MM-DDTHH:MM:SS", optionally with
// a fraction of a second and a zone ("Z", "+02:00", "+0200", "-05"), as
// above; none when the text is no such time.
std::optional<std::string> utc(std::string_view zeit);

// Console login: greets, prompts "Benutzername: " and "Passwort: " on
// standard output and reads both from standard input, the password without
// echo when standard input is a terminal (the terminal is restored also when
// the DJ presses Ctrl+C). The user name is trimmed, the password used exactly
// as typed. On success stores `verdano`/`token` and `verdano`/`url` (the base
// URL of `konfig` that was used), prints "Angemeldet als ..." and returns the
// token; on failure prints why and returns none. Raises only when the
// configuration cannot be saved (KonfigFehler). Main thread of a console
// program (it owns standard input).
std::optional<std::string> anmelden(const Umfeld& u, const konfig::Konfig& konfig);

// Answer of GET /setup/status and the command word `status`: `angemeldet`,
// `name`, per registered DJ program its id with the library in use (or
// null), `url`, and `programme`: the setup page's rows, per program `id`,
// `name`, `pfad` (or null) and its texts `feld`, `waehlen`, `hinweis` and
// `datei` (konfig::DjProgramm::Einrichtung). Never raises; any thread.
Json cmd_status(const Umfeld& u, const konfig::Konfig& konfig);

// Answer of POST /setup/login and the command word `login`: logs in with
// `daten`'s `username` and `password` (each "" when missing) at the base URL
// of `konfig`. Success stores token, url and name and answers `ok` true with
// `name` and `dj_id`; every failure answers `ok` false with `fehler` and
// stores nothing. Raises std::invalid_argument when `daten` is no JSON
// object, KonfigFehler when the configuration cannot be saved. Any thread.
Json cmd_login(const Umfeld& u, const konfig::Konfig& konfig, const Json& daten);

// Answer of POST /setup/setpfad and the command word `setpfad`: a non-empty
// path under a registered program's id becomes that program's key of the
// [bibliothek] section (trimmed, not checked for existence); the file is
// saved in every case. Answers `ok` true. Raises std::invalid_argument when
// `daten` is no JSON object or a path is given as something other than text,
// KonfigFehler when the file cannot be saved. Any thread.
Json cmd_setpfad(const Umfeld& u, const Json& daten);

// The command word `abmelden`: `verdano`/`token` becomes empty (url and name
// stay). Answers `ok` true. Raises KonfigFehler. Any thread.
Json cmd_abmelden(const Umfeld& u);

// The text of a JSON value as the console shows it: a string as it is, null
// as "", anything else as its JSON text.
std::string als_text(const Json& wert);

// Whether the back office's answer says "ok": true.
bool ok_wahr(const Json& antwort);

}  // namespace kelvo::sync
