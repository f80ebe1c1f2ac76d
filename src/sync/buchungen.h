// The bookings fetch: the DJ's bookings, the sessions linked to them and
// their titles, as the back office prepares them, copied into the learned
// database (tables `event_kontext`, `event_link`, `play`), followed by a new
// occasion profile of every title.
//
// The back office holds the whole list every time, so a fetch replaces the
// three tables' content rather than adding to it; a fetch that fails in any
// way leaves them as they were.
#pragma once

#include "base/json.h"
#include "konfig/konfig.h"
#include "sync/client.h"

namespace kelvo::sync {

// The bookings route below the base URL.
inline constexpr const char* ROUTE_BUCHUNGEN = "/api/?route=dj-buchungen";
// Time-out of the fetch, in seconds.
inline constexpr double BUCHUNGEN_TIMEOUT_S = 60.0;

// Answer of POST /buchungen/holen and the command word `buchungen`: GETs the
// bookings with the configuration's token and checks the whole answer before
// anything is written. Then, in one transaction, the rows of `event_kontext`,
// `event_link` and `play` of the learned database `u.db` are replaced by the
// answer's (tables created when missing; `geladen_am` and `played_at` carry
// the local time stamp of the fetch), and the occasion profile is rebuilt.
// Answers `ok` true with `buchungen`, `sessions`, `titel` (rows written) and
// `anlass` (profile rows); when only the profile failed, `anlass` 0 and
// `hinweis` with the reason. Every other failure answers `ok` false with a
// German `fehler` ("Nicht angemeldet.", "Abruf abgelehnt (403) - evtl. neu
// anmelden.", the status, the field and row of an answer of the wrong shape,
// the database's error) and leaves the tables untouched. Never raises; any
// thread.
Json cmd_buchungen(const Umfeld& u, const konfig::Konfig& konfig);

// One fetch as the app runs it at start: loads the configuration and, when a
// token is stored, runs `cmd_buchungen`. A failure (an error, or an answer
// with `ok` false) and a `hinweis` go to standard error as "Buchungen:
// <text>"; without a token nothing happens and nothing is printed. Never
// raises; any thread.
void auto_buchungen(const Umfeld& u);

}  // namespace kelvo::sync
