// What Serato's live answer reads, as the file system shows it, so that a
// poll in which nothing changed is answered from the last read.
#pragma once

#include <cstdint>
#include <string>

#include "base/beobachter.h"

namespace kelvo::serato {

// What Serato's live answer reads, as far as the file system shows it: the
// newest log and the newest session file (by modification time) with their
// identity, size and modification time, master.sqlite's signature, and the
// count of streaming lookups that found no title (those are asked again, so
// an answer read while it grew is not kept). A folder whose listing changed
// under the look counts as unknown, and unknown equals nothing.
struct SeratoSignatur {
  bool bekannt = false;
  std::string log, session;
  DateiStand log_stand, session_stand;
  Signatur master;
  std::uint64_t streams_ohne_titel = 0;
  bool operator==(const SeratoSignatur& o) const {
    return bekannt && o.bekannt && log == o.log && session == o.session &&
           log_stand == o.log_stand && session_stand == o.session_stand && master == o.master &&
           streams_ohne_titel == o.streams_ohne_titel;
  }
};

// The signature of the Serato folder `ordner` now. Never raises.
SeratoSignatur serato_signatur(const std::string& ordner);

}  // namespace kelvo::serato
