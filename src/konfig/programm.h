// One DJ program as the rest of the system knows it.
//
// Each DJ program the assistant reads is one folder of readers (src/djay,
// src/serato, src/mixxx, ...) that describes itself with one `DjProgramm`
// (its `programm()`), and one line in the list of registered programs
// (quellen/programme.h). Everything that lists programs walks that list: the
// locator and the settings, the setup page's rows, the live choice, the
// memories and the catalogue at start, the upload, the tag harvest, the
// console and the start line that says which programs were found.
//
// The readers take the path of the program's library (found by the locator
// or set by the DJ) and raise when they cannot read it; a part left empty
// means the program has nothing of that kind.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/zeit.h"
#include "keys/gedaechtnis.h"
#include "konfig/finden.h"

namespace kelvo::konfig {

struct Hosts;

// A title a DJ program shows as played, names as the program gives them.
struct LiveTitel {
  std::string artist, title;
  std::optional<Mikros> start;
};

// What one DJ program shows as running: its newest title, the titles before
// it and the library title keys of the current set.
struct Livestand {
  std::string quelle;  // the program's id ("djay", "serato")
  std::string artist, title;
  std::optional<Mikros> start;
  std::optional<std::string> pfad;  // audio file, when the program names it
  std::vector<LiveTitel> letzte;    // newest first, at most 8
  std::unordered_set<std::string> gespielt;
};

// The newest title as the console follows it, with a mark that changes
// whenever a new title starts.
struct Konsolentitel {
  std::string artist, title, marke;
};

// A playlist or crate: its id within its program (what a confirmed template
// names; empty when it has none), its name and its members as (artist,
// title).
struct Liste {
  std::string id, name;
  std::vector<std::pair<std::string, std::string>> titel;
};

// Library title key -> path of an existing audio file.
using TitelDateien = std::unordered_map<std::string, std::string>;
// Lower-cased audio path -> (artist, title).
using DateiNamen = std::unordered_map<std::string, std::pair<std::string, std::string>>;

struct DjProgramm {
  // ---- who it is
  // Its key in /setup/status and /setup/setpfad, the live answer's `quelle`
  // and the upload's source ("djay", "serato", "mixxx").
  std::string id;
  // How texts name it ("djay", "Serato", "Mixxx").
  std::string name;

  // ---- where its library lies
  // The environment variable that sets the path ("MIXXX_DB").
  std::string variable;
  // The key of the configuration's [bibliothek] section ("mixxx_db").
  std::string conf_schluessel;
  // Whether a path set by hand must be a folder (else anything existing
  // counts).
  bool ordner = false;
  // The locator rule: the library on this computer, or none. Never raises.
  std::function<std::optional<std::string>(const Suchorte&)> finde;
  // Where the program keeps its library by default (the readers look there
  // when nothing was found): from the home folder.
  std::function<std::string(const std::string& heim)> standard;

  // ---- its row on the setup page
  struct Einrichtung {
    std::string feld;     // label of the path field
    std::string waehlen;  // the folder chooser's button
    // What to choose, for the hint under the rows ("für djay den Ordner
    // **…**": text between "**" is shown bold).
    std::string hinweis;
    // The library file a chosen folder is completed with ("mixxxdb.sqlite");
    // empty when the folder itself is the library.
    std::string datei;
  } einrichtung;

  // ---- its readers, each of the library at the path given; each raises
  // when that library cannot be read
  // What runs now; none when the program shows no title. Answers an
  // unchanged library from its last read.
  std::function<std::optional<Livestand>(const std::string& pfad, const Hosts& hosts)> live;
  // The transition memory of the whole history.
  std::function<keys::Gedaechtnis(const std::string& pfad)> gedaechtnis;
  // Whether that memory grows while the service runs (the refresh thread
  // reads it again when the library's database changed); otherwise it is
  // read once per start.
  bool gedaechtnis_waechst = false;
  // Adds the library's titles with a tempo to the catalogue of the learned
  // database `kelvo_db`, printing its summary lines to `aus`.
  std::function<void(const std::string& pfad, const std::string& kelvo_db, std::ostream& aus)>
      katalog;
  // Whether the catalogue step also runs when the DJ asks for new titles
  // (/katalog_neu).
  bool katalog_auf_anfrage = false;
  // Hands every recorded evening, as an upload session record, to `nimm`;
  // records handed out before an error stay with the consumer.
  std::function<void(const std::string& pfad, const std::function<void(Json)>& nimm)> sessions;
  // The library's audio files, for a program whose files are known.
  std::function<TitelDateien(const std::string& pfad)> dateien;
  std::function<DateiNamen(const std::string& pfad)> datei_namen;
  // Its playlists and crates for the tag harvest, in a repeatable order,
  // also those it could not read (without members). Raising ends the harvest
  // before anything is written (djay's damaged database); a program whose
  // lists may as well be left out reports and gives none instead.
  std::function<std::vector<Liste>(const std::string& pfad)> listen;
  // How the harvest's summary names them ("Playlists", "Crates").
  std::string listen_wort;
  // Whether its spelling of a title replaces one met before in the harvest
  // (else it only fills names still empty).
  bool schreibweise_vorrang = false;
  // Its steps of the nightly learning run (lernlauf), each a program beside
  // the runner with its arguments; they run before the common steps.
  struct Lernschritt {
    std::string name;                 // in the learning log
    std::vector<std::string> befehl;  // program name, arguments
  };
  std::vector<Lernschritt> lernschritte;
  // The newest title for the console's live mode; empty for a program the
  // console does not follow beside djay.
  std::function<std::optional<Konsolentitel>(const std::string& pfad)> konsole;
};

}  // namespace kelvo::konfig
