// The parallel bulk run: Last.fm facts (and Deezer years where Last.fm has
// none) for every catalogue title that has no row in online_info yet.
//
// Several worker threads fetch at once; the results are taken in job order
// and all writing happens on the calling thread, the one writer connection
// of the process. Every row is committed on its own.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "online/klienten.h"

namespace kelvo::online {

inline constexpr int WORKER = 6;
inline constexpr long SCHNELL_ANZAHL = 20000;

// One title of the catalogue to look up.
struct Auftrag {
  std::string nkey;
  std::optional<double> bpm;
  std::optional<int> keyidx;
  std::string artist, title;
};

struct AuftragErgebnis {
  std::string nkey, artist, title;
  Info info;                           // empty when the lookup raised
  std::optional<std::string> camelot;  // of the catalogue key index
  std::optional<std::int64_t> bpm;     // catalogue tempo, rounded
};

// Looks one title up: Last.fm's title info, then Deezer's year when Last.fm
// gave none (source "deezer"; a year 0 is ignored). No waits, no MusicBrainz.
// Raises nothing. Any thread.
AuftragErgebnis hole_eine(const Auftrag& a);

// The run: jobs for catalogue titles with artist and title and no stored row
// (at most `anzahl`, in catalogue order), fetched on `worker` threads,
// stored in job order. Prints "Anzureichern: ...", a progress line after
// every 100 stored titles and the "Fertig: ..." summary to `aus`. Without a
// key prints "Kein Last.fm-Schluessel." and does nothing. Raises
// store::DbFehler (missing database or catalogue, a lock held too long).
void anreichern_schnell(long anzahl, int worker, std::ostream& aus,
                        const std::string& pfad = db_pfad());

// The command line: [count [workers]]. Returns the exit status (2 for a
// usage error, 1 for an error of the run).
int anreichern_schnell_main(const std::vector<std::string>& args, std::ostream& aus,
                            std::ostream& err);

}  // namespace kelvo::online
