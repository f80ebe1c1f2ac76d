// Which title runs on Serato now.
//
// Serato writes a history session only as titles finish, but it writes a
// line to its text log the moment a title is loaded onto a deck. The newest
// load in the newest log (a local file, or a title streamed from Apple Music
// or Spotify) and the last entry of the running evening (aktuelle_titel: the
// newest session file, or Serato DJ 4's master.sqlite) are compared; the
// later one wins.
//
// Log lines that count start with a stamp: one character (Serato's severity
// letter), the date as eight digits YYYYMMDD, a blank and hh:mm:ss (fractions
// that follow are not read), read as the computer's local clock time. Loads:
//
//   local     ...Creating audio cache store resource for 'cache://[stem-]/path.ext...
//   streamed  ...streaming://apple_music/<id>  or  streaming://spotify/<id>
//             (only in lines that also contain "was requested" or
//             "Creating audio cache")
//
// Every call reads the log tail, the newest session file and master.sqlite
// afresh; the only state is the cache of resolved streaming titles.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/cursor.h"
#include "base/zeit.h"
#include "konfig/einstellungen.h"
#include "serato/ordner.h"
#include "serato/sessions.h"

namespace kelvo::serato {

// Bytes read from the end of the newest log.
inline constexpr std::size_t LOG_SCHWANZ = 300000;
// Time-out of one streaming lookup, in seconds.
inline constexpr double STREAM_TIMEOUT_S = 5.0;

// The newest load found in a log tail.
struct LogLadung {
  Mikros zeit = 0;      // the line's local clock time as an instant
  bool lokal = false;   // a local file (pfad) or a streamed title (dienst, kennung)
  std::string pfad;     // local: from "/" up to and including the extension
  std::string dienst;   // streamed: "apple_music" or "spotify"
  std::string kennung;  // streamed: the service's track identifier
  bool operator==(const LogLadung&) const = default;
};

// A title running on Serato: from the log (artist may be none for Spotify;
// pfad for a local file) or from a session entry (pfad only from
// master.sqlite).
struct SeratoTitel {
  std::optional<std::string> artist;
  std::string title;
  Mikros zeit = 0;  // UTC instant
  std::optional<std::string> pfad;
  bool operator==(const SeratoTitel&) const = default;
};

// The last load of a log tail (the order of lines decides, not their
// times), or none. Lines with an impossible date make no line. Pure apart
// from the local time zone; any thread.
std::optional<LogLadung> letzte_ladung(Bytes schwanz);

// The last `n` bytes of a file (the whole file when shorter). Raises
// SeratoLesefehler when it cannot be opened or read. Any thread.
std::string lies_schwanz(const std::string& pfad, std::size_t n);

// The newest load in the newest log as a title: a local file named by its
// tags, else by its file name; a streamed title resolved online. None when
// there is no log, its tail cannot be read, there is no load, or the newest
// load gives no title (an older load is not used instead). Raises
// std::filesystem::filesystem_error when a listed log vanishes before its
// time is read. Request threads.
std::optional<SeratoTitel> live_aus_log(const std::string& ordner, const konfig::Hosts& hosts = {});

// Entries of the running evening: of the newest session file and of the
// master.sqlite session holding the newest entry (master_aktuell), the one
// whose last entry is later (equal seconds: master.sqlite). A file or
// database that cannot be read counts as none and leaves a line on the error
// stream. Raises like aktuelle_datei.
std::vector<SessionEintrag> aktuelle_titel(const std::string& ordner);

// The later of the live title and the last session entry (equal seconds:
// the session entry), or none. Raises std::filesystem::filesystem_error as
// above. Request threads.
std::optional<SeratoTitel> neuester_titel(const std::string& ordner,
                                          const konfig::Hosts& hosts = {});

// Up to n titles, newest first: the last session entries, with the live
// title in front unless it equals the newest entry (pfad always none).
// Raises as above. Request threads.
std::vector<SeratoTitel> letzte_titel(const std::string& ordner, int n = 8,
                                      const konfig::Hosts& hosts = {});

// (artist, title) of the running evening, newest first: session entries
// walked back until a gap of more than `max_gap_h` hours, with the live
// title in front unless it equals the first pair. Raises as above. Request
// threads.
std::vector<std::pair<std::optional<std::string>, std::string>> session_titel(
    const std::string& ordner, double max_gap_h = 4.0, const konfig::Hosts& hosts = {});

// The three answers above from one read of the log and the evening.
struct LiveBild {
  std::optional<SeratoTitel> neuester;
  std::vector<SeratoTitel> letzte;
  std::vector<std::pair<std::optional<std::string>, std::string>> session;
  bool operator==(const LiveBild&) const = default;
};
LiveBild live_bild(const std::string& ordner, int n = 8, double max_gap_h = 4.0,
                   const konfig::Hosts& hosts = {});

struct StreamTitel {
  std::optional<std::string> artist;
  std::optional<std::string> title;
  bool operator==(const StreamTitel&) const = default;
};

// (artist, title) of a streamed track: Apple's lookup (countries DE, US, FR,
// GB; hosts.itunes) for "apple_music", Spotify's oEmbed (hosts.spotify_oembed
// with the track address on hosts.spotify_track; no artist) for "spotify"; 5 s time-out per
// request; the first failure ends the lookup. Only results with a title are cached (for the life of
// the process). An identifier other than ASCII letters and digits is not looked up. Never raises.
// Any thread: the cache is locked for lookups and insertions only.
StreamTitel stream_aufloesen(const std::string& svc, const std::string& sid,
                             const konfig::Hosts& hosts = {});

// How many lookups of stream_aufloesen so far gave no title (an identifier
// not looked up is not counted). Such a title is asked again at the next
// call, so whoever keeps an answer keeps none read while this number grew.
std::uint64_t streams_ohne_titel();

}  // namespace kelvo::serato
