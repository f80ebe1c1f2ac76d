// Clock and time-stamp helpers.
//
// Instants are carried as microseconds since the Unix epoch (UTC). Texts are
// written in the two forms the system uses: local time for the learned
// database ("2026-09-02 21:15:00") and UTC for the wire.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kelvo {

using Mikros = std::int64_t;  // microseconds since 1970-01-01 00:00:00 UTC

// Now, in microseconds since the epoch.
Mikros jetzt_mikros();
// Now, in seconds since the epoch.
double jetzt_sekunden();

// "YYYY-MM-DD HH:MM:SS" of an instant in UTC, fractions of a second cut off.
std::string utc_text(Mikros t);
// "YYYY-MM-DD HH:MM:SS" of an instant in the computer's local time.
std::string lokal_text(Mikros t);
// The local time stamp of now, as the learned database stores it.
std::string lokal_stempel();
// A local clock time as an instant; none when the fields are no valid date
// and time (month 13, hour 25, 30 February). Uses the local time zone.
std::optional<Mikros> lokal_zu_mikros(int jahr, int monat, int tag, int stunde, int minute,
                                      int sekunde);
// Offset of local time from UTC at the given instant, in seconds.
long lokal_offset_sekunden(Mikros t);

}  // namespace kelvo
