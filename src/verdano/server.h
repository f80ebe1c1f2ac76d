// The back office's HTTP routes, below "/api/?route=…" as the app calls them:
//
//   dj-anmelden              POST {username, password} -> {ok, token, name, dj_id};
//                            401 {ok false, fehler} for a wrong name, password or
//                            a locked account, 429 with the same text when
//                            too many failures came from the account or address
//   dj-sessions/upload       POST {sessions: [...]} with X-Upload-Token ->
//                            {ok, neu, schon, titel, stand {sessions, titel}};
//                            403 unknown token, 400 wrong shape (with the
//                            reason), 413 body or list over the limits
//   dj-sessions/collective   GET with X-Upload-Token -> {uebergaenge: [{von, nach, n}]}
//   dj-buchungen             GET with X-Upload-Token -> {ok, event_kontext,
//                            event_link, play}: the DJ's bookings and the
//                            sessions linked to them as the app's rows
//   rirovizova-code, kelvomusic-code
//                            GET with X-Upload-Token: with nur=version
//                            {version: MD5 of the newest bundle, or ""};
//                            without it the archive (404 when none)
//
// the DJs' and customers' pages (web.h), and GET /gesund for operators: 200 {ok, datenbank} or 503
// when the database does not answer. A database that fails answers 503 {ok false, fehler}; nothing
// of the request is stored then.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/json.h"
#include "verdano/buchungen.h"
#include "verdano/einstellungen.h"
#include "verdano/speicher.h"

namespace httplib {
class Server;
struct Request;
}  // namespace httplib

namespace kelvo::verdano {

// A request the server turns down: status and reason.
struct Ablehnung {
  int status = 400;
  std::string fehler;
};

// The sessions of an upload body, checked against the limits: every session
// an object with non-empty `source`, `source_uuid` and 1 to max_titel
// `tracks`; every track with an integer `position` (unique in its session),
// a non-empty `title`, `artist` as text, and the optional fields in their
// types; no text longer than max_text bytes.
std::variant<std::vector<Sitzung>, Ablehnung> lies_upload(const Json& body, const Einstellungen& e);

Sekunden jetzt_utc();

// The client's address: the peer, or for a trusted reverse proxy the last
// address it added to X-Forwarded-For.
std::string client_adresse(const httplib::Request& req, const Einstellungen& e);

// A login with the throttle shared by the app's route and the pages: the
// account, or 429 when the account or the address failed `versuche` times in
// the last minute, 401 for a wrong name or password or a locked account
// (the same text for all, and as long for an unknown name as for a known
// one). A failure is recorded under the account and the address.
std::variant<Anmeldedaten, Ablehnung> pruefe_anmeldung(Speicher& sp, const Einstellungen& e,
                                                       const std::string& name,
                                                       const std::string& passwort,
                                                       const std::string& adresse, Sekunden jetzt);

class Routen {
 public:
  Routen(Speicher& speicher, const Einstellungen& e, std::function<Sekunden()> uhr = jetzt_utc);
  // Registers the routes, the limits and the access log on a server; the
  // Routen must outlive it.
  void registriere(httplib::Server& s);

 private:
  Speicher& sp_;
  const Einstellungen& e_;
  std::function<Sekunden()> uhr_;
  Buchungen buchungen_;
};

// `verdano serve`: binds, prints "Verdano auf http(s)://<adresse>:<port>",
// serves until SIGTERM or SIGINT (running requests finish first). Returns
// the exit code.
int serve(const Einstellungen& e, Speicher& speicher);

}  // namespace kelvo::verdano
