// The back office's pages: a DJ logs in with the account the app uses and
// prepares bookings — the facts of the gig and the plan the app reads — sees
// and accepts the wishes a customer sent through a private link, and
// corrects which uploaded session belongs to which booking.
//
//   GET  /                      to the bookings, or to the login
//   GET  /anmelden, POST /anmelden, POST /abmelden
//   GET  /buchungen             the DJ's bookings
//   GET  /buchung/neu, POST /buchung/neu
//   GET  /buchung?id=N          one booking: form, wishes, customer links, sessions
//   POST /buchung/speichern, /buchung/plan, /buchung/loeschen,
//        /buchung/link, /buchung/link_widerrufen, /buchung/wunsch
//   GET  /sessions, POST /session/zuordnen
//   GET  /wunsch/SECRET, POST /wunsch/SECRET    the customer's wish form
//   GET  /stil.css
//
// Plain HTML without scripts; every text is escaped, so nothing a customer
// or DJ writes is ever shown as markup. The login is a cookie holding a
// random secret (only its digest is stored) — HttpOnly, SameSite=Strict,
// Secure and "__Host-" over TLS — and every form of a logged-in DJ carries
// the session's CSRF token; a form from another site (Sec-Fetch-Site,
// Origin) is refused as well. A booking of another DJ answers 403.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "verdano/buchungen.h"
#include "verdano/einstellungen.h"
#include "verdano/speicher.h"

namespace httplib {
class Server;
}

namespace kelvo::verdano {

void registriere_seiten(httplib::Server& s, Speicher& sp, Buchungen& b, const Einstellungen& e,
                        std::function<Sekunden()> uhr);

// A text for HTML content and attribute values: & < > " ' escaped.
std::string html(std::string_view s);

}  // namespace kelvo::verdano
