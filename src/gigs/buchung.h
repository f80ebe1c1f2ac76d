// Booking access: the bookings prepared in the back office, as stored in the
// learned database's table event_kontext — the list of all bookings, one
// booking with its parsed plan, and the occasion kind of a booking.
//
// Each reader opens its own read-only connection and closes it before
// returning, so any thread may call them.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/json.h"

namespace kelvo::gigs {

// Occasion key of a booking's occasion text (trimmed, exact case):
// Hochzeit, Geburtstag, Club, Firmen Event, Firmenfeier; else none. Pure.
std::optional<std::string> anlass_art_von(std::string_view occasion);

// The list of bookings (id, datum, occasion, kunde, gaeste, geladen), newest
// date first, undated last. A database error ends the list where it stands
// and is reported on the error stream.
Json auftraege_liste(const std::string& db_pfad);

// One booking row with its parsed plan.
struct Buchung {
  Json datum, occasion, kunde, ort, kontakt, gaeste, ankunft;
  Json plan = Json::object();
};
// A plan_json that is not JSON or not a JSON object.
struct PlanFehler : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// Reads the booking with the given id (read-only connection, closed before
// returning); none when there is no such row. Raises store::DbFehler on a
// database error and PlanFehler for a bad plan_json. Any thread.
std::optional<Buchung> lies_buchung(const std::string& db_pfad, long long id);

}  // namespace kelvo::gigs
