// Bookings: the gigs a DJ prepares in the back office's pages, the customer's
// wishes that come in through a private link, the link of an uploaded
// session to the booking whose evening it was, and the browser sessions of
// the pages. Written once for both engines on the storage's SQL seam; every
// method is one transaction and every DJ operation checks that the booking
// is the DJ's own.
//
// The app fetches the bookings (`fuer_app`) as the rows of its tables
// event_kontext, event_link and play; a booking's id is its event_id.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "verdano/speicher.h"

namespace kelvo::verdano {

// Limits of what a booking holds; texts in bytes.
inline constexpr std::size_t MAX_KURZ = 300;   // one-line texts: names, titles, places
inline constexpr std::size_t MAX_LANG = 2000;  // notes, details, links
inline constexpr std::size_t MAX_SONGS = 500;
inline constexpr std::size_t MAX_ZEITPLAN = 100;
inline constexpr std::size_t MAX_PLAYLISTS = 100;
inline constexpr std::size_t MAX_STILE = 100;
inline constexpr std::size_t MAX_PLAN_BYTES = 512 * 1024;

// What customers may send: per link at most EINSENDUNGEN_PRO_STUNDE forms an
// hour, per booking at most MAX_OFFEN wishes waiting for the DJ, per form at
// most the counts below; a booking has at most MAX_LINKS valid links.
inline constexpr std::int64_t EINSENDUNGEN_PRO_STUNDE = 20;
inline constexpr std::int64_t MAX_OFFEN = 300;
inline constexpr std::size_t MAX_KUNDE_SONGS = 20;
inline constexpr std::size_t MAX_KUNDE_STILE = 20;
inline constexpr std::size_t MAX_KUNDE_PLAYLISTS = 10;
inline constexpr std::int64_t MAX_LINKS = 5;

struct Buchung {
  std::int64_t id = 0;  // the app's event_id
  std::string datum;    // YYYY-MM-DD, the day the evening begins
  std::string occasion, kunde, ort, kontakt, ankunft;
  std::optional<std::int64_t> gaeste;
  Json plan = Json::object();
  std::int64_t version = 0;  // grows with every change
  // For the list: wishes waiting for the DJ, linked sessions.
  std::int64_t offen = 0, sessions = 0;
};

// Checks of input; each gives the reason in German, none when it is fine.
// A text is valid UTF-8 without control characters (line breaks and tabs
// allowed when `mehrzeilig`) and at most `max` bytes.
std::optional<std::string> pruefe_text(std::string_view name, std::string_view s, std::size_t max,
                                       bool mehrzeilig = false);
// Every field of a booking and its plan: a real date, a clock time HH:MM for
// the arrival (or empty), guests 0–100000, the plan as below.
std::optional<std::string> pruefe_buchung(const Buchung& b);
// A plan is a JSON object whose known keys have their types — facts
// {couple, djArrival} texts; styles a list of texts; songs and playlists
// lists of {title, note, url}; timeline a list of {time, iso, title, detail,
// playlist} — within the limits above; links empty or http(s); other keys
// are kept as they are.
std::optional<std::string> pruefe_plan(const Json& plan);
bool gueltiges_datum(std::string_view s);   // YYYY-MM-DD, a day of the calendar
bool gueltige_uhrzeit(std::string_view s);  // HH:MM, 00:00–23:59
bool gueltige_iso(std::string_view s);      // YYYY-MM-DDTHH:MM[:SS]
bool gueltiger_link(std::string_view s);    // http:// or https:// and no blanks

// The evening of a booking date in seconds (UTC): from 12:00 of that day to
// 10:00 of the next, in the back office's time zone. None for no real date.
struct Fenster {
  Sekunden von = 0, bis = 0;
};
std::optional<Fenster> abend(std::string_view datum);
// A time as the app uploads it ("YYYY-MM-DD HH:MM:SS" or with "T", optional
// fraction and "Z"; UTC) in seconds; none for anything else.
std::optional<Sekunden> utc_sekunden(std::string_view text);

enum class WunschArt { song, stil, playlist };
enum class WunschStatus { offen = 0, angenommen = 1, verworfen = 2 };
struct Wunsch {
  std::int64_t id = 0;
  WunschArt art = WunschArt::song;
  std::string title, note, url;
  Sekunden eingegangen = 0;
  WunschStatus status = WunschStatus::offen;
};

struct Kundenlink {
  std::int64_t id = 0;
  Sekunden angelegt = 0, ablauf = 0;
  bool widerrufen = false;
  std::int64_t wuensche = 0;  // wishes that came in through it
};

// What a valid customer link opens.
struct Zugang {
  std::int64_t link_id = 0, buchung_id = 0;
  std::string datum, occasion;
  Sekunden ablauf = 0;
};

struct SitzungZeile {
  std::int64_t id = 0;
  std::string source, source_uuid;
  std::optional<std::string> started_at;
  std::int64_t titel = 0;
  // The time the link goes by; computed when the DJ has bookings.
  std::optional<Sekunden> zeit;
  std::optional<std::int64_t> buchung_id;
  bool von_hand = false;
};

struct WebSitzung {
  std::int64_t dj = 0;
  std::string anzeige, csrf;
};

enum class Ergebnis { ok, unbekannt, fremd, veraltet, voll };

class Buchungen {
 public:
  explicit Buchungen(Speicher& sp) : sp_(sp) {}

  // The DJ's bookings, newest date first.
  std::vector<Buchung> liste(std::int64_t dj);
  // One booking: unknown when there is none, fremd when it is another DJ's.
  Ergebnis hole(std::int64_t dj, std::int64_t id, Buchung& aus);
  // A new booking (checked by the caller); its id. Links the DJ's sessions anew.
  std::int64_t anlegen(std::int64_t dj, const Buchung& b, Sekunden jetzt);
  // Stores b over the booking b.id when b.version is still the stored one
  // (else veraltet: someone saved in between). Links the sessions anew.
  Ergebnis aendern(std::int64_t dj, const Buchung& b, Sekunden jetzt);
  // Deletes the booking with its links and wishes; its sessions go back to
  // the automatic link.
  Ergebnis loeschen(std::int64_t dj, std::int64_t id);

  // A new customer link valid for `dauer` seconds: the secret (shown once,
  // only its digest is stored) or none when MAX_LINKS are valid already.
  std::optional<std::string> link_anlegen(std::int64_t dj, std::int64_t buchung, Sekunden dauer,
                                          Sekunden jetzt, Ergebnis& e);
  Ergebnis link_widerrufen(std::int64_t dj, std::int64_t buchung, std::int64_t link);
  std::vector<Kundenlink> links(std::int64_t dj, std::int64_t buchung);
  // The booking a customer's secret opens: none when unknown, revoked or expired.
  std::optional<Zugang> zugang(const std::string& geheimnis, Sekunden jetzt);
  enum class Einsendung { ok, zu_oft, zu_viele_offen, weg };
  Einsendung einreichen(const Zugang& z, const std::vector<Wunsch>& w, Sekunden jetzt);
  std::vector<Wunsch> wuensche_des_links(std::int64_t link);
  // The wishes of a booking, open ones first, each group oldest first.
  std::vector<Wunsch> wuensche(std::int64_t dj, std::int64_t buchung);
  // Accepts (into the plan) or rejects one open wish, or all open ones when
  // `wunsch` is none. voll when the plan's lists would exceed their limits.
  Ergebnis entscheiden(std::int64_t dj, std::int64_t buchung, std::optional<std::int64_t> wunsch,
                       bool annehmen, Sekunden jetzt);

  // The DJ's sessions, newest first.
  std::vector<SitzungZeile> sitzungen(std::int64_t dj);
  // Sets a session's link by hand: to a booking of the DJ, to no booking
  // (none), or back to the automatic link (`automatisch`).
  Ergebnis zuordnen(std::int64_t dj, std::int64_t sitzung, std::optional<std::int64_t> buchung,
                    bool automatisch);
  // The automatic links of every session of the DJ that was not set by
  // hand: to the booking whose evening (`abend`) holds the session's time —
  // the middle one of its titles' times, else its start — the earliest
  // booking of that date when there are several; else to none.
  void verknuepfe(std::int64_t dj);

  // The app's rows: {event_kontext, event_link, play} (see the route).
  Json fuer_app(std::int64_t dj);

  // Browser sessions of the pages, by the digest of the cookie's secret.
  void web_anmelden(std::int64_t dj, const std::string& digest, const std::string& csrf,
                    Sekunden jetzt, Sekunden ablauf);
  std::optional<WebSitzung> web_sitzung(const std::string& digest, Sekunden jetzt);
  void web_abmelden(const std::string& digest);

 private:
  Speicher& sp_;
};

std::string_view art_name(WunschArt a);

}  // namespace kelvo::verdano
