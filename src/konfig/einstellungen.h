// The settings of one program run, resolved once at its start.
//
// Every program (and the service when it loads) calls `lies_einstellungen`
// once in its `main` and hands the parts each component needs down to it;
// nothing below reads the environment or sets it. The environment variables
// stay the documented interface; each value is taken, in this order, from
//   1. its environment variable (when set and not empty),
//   2. the configuration file `rirovizova.conf` (the library paths only),
//   3. the platform's default.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/plattform.h"

namespace kelvo::konfig {

// Looks up one environment variable: its value, or none when unset.
using Umgebung = std::function<std::optional<std::string>(std::string_view name)>;
// The process environment.
Umgebung prozess_umgebung();

// The contact address of the project in the User-Agent of the
// music-information clients (KELVO_KONTAKT overrides it).
inline constexpr const char* KONTAKT_STANDARD = "kelvo-dovar@users.noreply.invalid";

// The external hosts, each a base URL without trailing slash.
struct Hosts {
  std::string lastfm = "https://ws.audioscrobbler.com";     // KELVO_LASTFM_URL
  std::string musicbrainz = "https://musicbrainz.org";      // KELVO_MUSICBRAINZ_URL
  std::string deezer = "https://api.deezer.com";            // KELVO_DEEZER_URL
  std::string itunes = "https://itunes.apple.com";          // KELVO_ITUNES_URL
  std::string spotify_oembed = "https://open.spotify.com";  // KELVO_SPOTIFY_OEMBED_URL
  std::string spotify_track = "https://open.spotify.com";   // KELVO_SPOTIFY_TRACK_URL
  std::string kontakt = KONTAKT_STANDARD;                   // KELVO_KONTAKT
};

struct DjProgramm;

// Where the DJ's libraries are, per registered DJ program (konfig/programm.h)
// in the order of the list the settings were resolved with.
struct Bibliotheksorte {
  struct Ort {
    std::string id;                   // the program's id
    std::optional<std::string> pfad;  // found or set, or none
    std::string standard;             // the program's default place
  };
  std::vector<Ort> programme;
  std::string heim;  // the home folder the defaults lie in

  // The path found or set for the program `id`; none when nothing was (or
  // no program has that id).
  std::optional<std::string> gefunden(std::string_view id) const;
  // That path, else the program's default place (where nothing may be);
  // empty for an unknown id.
  std::string pfad(std::string_view id) const;
  // Whether any library was found or set.
  bool eine() const;
  // Sets the path of the program `id` (a known one).
  void setze(std::string_view id, std::optional<std::string> pfad);
};

struct Einstellungen {
  Plattform plattform = diese_plattform();
  std::string heim;         // HOME, else the password database
  std::string appdata;      // APPDATA (Windows)
  std::string datenordner;  // the platform's per-user data folder
  // KELVO_RESSOURCEN, else "resources" beside the program (installed:
  // ../share/kelvo-dovar, base/plattform.h).
  std::string ressourcen;
  // The learned database: KELVO_DB, else kelvo_spielhistorie.db in the data
  // folder (in the resource folder when the data folder cannot be created).
  std::string db;
  // The configuration file: RIROVIZOVA_CONF, else rirovizova.conf in the
  // data folder.
  std::string conf;
  // The back office's base URL unless the configuration stores one:
  // RIROVIZOVA_URL, else the built-in reserved host.
  std::string verdano_url;
  Bibliotheksorte bibliotheken;
  // The Last.fm key: LASTFM_KEY, else the trimmed text of lastfm.key in the
  // resource folder; empty without one.
  std::string lastfm_key;
  Hosts hosts;
  std::optional<std::string> ffmpeg;           // KELVO_FFMPEG
  std::optional<std::string> code_schluessel;  // KELVO_CODE_KEY (hex)
  int port = 8765;                             // KELVO_PORT (the app's service)
  bool code_bereit = false;                    // KELVO_CODE_BEREIT: the bundle was fetched
  // Test settings: the refresh interval and the collective loader's request
  // time-out, in seconds (KELVO_AUFFRISCHEN_S, KELVO_GEMEINSAM_TIMEOUT_S).
  double auffrischen_s = 90;
  double gemeinsam_timeout_s = 8;
};

// Which parts to resolve beyond the plain values.
struct Aufloesung {
  // Locate the DJ's libraries (each program's environment variable, then its
  // key in the configuration's [bibliothek] section, each taken when it
  // exists, then the program's locator rule). Without it the paths stay as
  // the environment gives them.
  bool bibliotheken = true;
  // Create the data folder when it is missing.
  bool datenordner_anlegen = true;
};

// Resolves every setting once, the library paths for the DJ programs
// `programme` (the registered ones: quellen::einstellungen). Never raises: a
// configuration that cannot be read counts as empty, a data folder that
// cannot be created is left as its path.
Einstellungen lies_einstellungen(const std::vector<DjProgramm>& programme,
                                 const Umgebung& umgebung = prozess_umgebung(),
                                 Aufloesung aufloesung = {});

class Konfig;
// The library paths of `programme`: each program's environment variable when
// something exists there, else its configuration key when something exists
// there, else what its locator rule finds from `heim`; when nothing is
// found, the environment's value as given (so a reader reports it missing).
// Never raises.
Bibliotheksorte finde_bibliotheken(const std::vector<DjProgramm>& programme,
                                   const Umgebung& umgebung, const Konfig& konfig,
                                   const std::string& heim);
// The same with the configuration file at `conf` (one that cannot be read
// sets no path).
Bibliotheksorte finde_bibliotheken(const std::vector<DjProgramm>& programme,
                                   const Umgebung& umgebung, const std::string& conf,
                                   const std::string& heim);

// The Last.fm key: `LASTFM_KEY` trimmed when not empty, else the trimmed
// text of lastfm.key in the first of `ordner` that has one; empty without.
std::string lastfm_schluessel(const Umgebung& umgebung, std::initializer_list<std::string> ordner);

// A positive number of seconds from a variable, else `standard`.
double sekunden(const Umgebung& umgebung, std::string_view name, double standard);

}  // namespace kelvo::konfig
