// Occasion profile: for every title played at booked gigs, how often it ran
// at each kind of occasion and where in the evening it usually ran.
//
// The profile is derived from the DJ's own linked history (tables `play` and
// `event_link`) and replaces the table `track_anlass` whole on every run.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace kelvo::gigs {

// Column of `track_anlass` for a booking's occasion text: the trimmed text
// looked up exactly (case matters); anything else is "sonstige". Pure.
std::string spalte(std::optional<std::string_view> occasion);

// Name of the evening phase of a mean relative position ("Warmup" below
// 0.25, "Aufbau" below 0.55, "Peak" below 0.85, else "Ausklang"); none for
// none. Pure.
std::optional<std::string> phase_name(std::optional<double> mittel);

// Summary of one run.
struct AnlassErgebnis {
  long long titel = 0;                                          // rows written
  long long hochzeit = 0, geburtstag = 0, club = 0, firma = 0;  // rows with that column >= 2
};

// Rebuilds `track_anlass` of the learned database at `db_pfad` (read-write,
// 10 s busy time-out) in one transaction. Raises store::DbFehler on a missing
// `play`/`event_link` table or a busy database; nothing is committed then.
// Runs on the calling thread; other processes may use the file meanwhile.
AnlassErgebnis anlass_lauf(const std::string& db_pfad);

// The summary lines of a run, as the command-line program prints them.
void anlass_bericht(const AnlassErgebnis& e, std::ostream& aus);

}  // namespace kelvo::gigs
