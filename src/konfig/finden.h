// Library locator: finds Serato's `_Serato_` folder and djay's
// `MediaLibrary.db` on the home folder and on every further drive, and
// Mixxx's `mixxxdb.sqlite` in Mixxx's settings folder.
//
// A path the DJ set by hand (`bibliothek`/`serato_ordner` and
// `bibliothek`/`djay_db`, `bibliothek`/`mixxx_db` of the configuration) wins when it exists; otherwise
// the usual places are searched. Unreadable folders simply yield no matches;
// nothing here raises. All functions may be called from any thread; they only
// read the file system.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/plattform.h"

namespace kelvo::konfig {

// Where the search looks. `echt()` describes this computer; tests build one
// over a temporary folder.
struct Suchorte {
  Plattform plattform = diese_plattform();
  // The DJ's home folder.
  std::string heim;
  // Other systems: the folder whose sub-folders are the further drives.
  std::string volumes = "/Volumes";
  // Windows: the local application data folder (%LOCALAPPDATA%; empty:
  // <home>\AppData\Local).
  std::string lokale_appdaten;
  // Windows: the root of the drive with the letter "A" to "Z" ("C:\").
  std::function<std::string(char)> laufwerk = [](char buchstabe) {
    return std::string(1, buchstabe) + ":\\";
  };

  // This computer: its platform and the home folder (kelvo::heimordner).
  static Suchorte echt();
};

// The libraries found: each a path, or none.
struct Bibliotheken {
  std::optional<std::string> serato;
  std::optional<std::string> djay;
  std::optional<std::string> mixxx;
};

// The roots of further drives. Windows: "A:\" to "Z:\" in this order, those
// that are existing folders. Elsewhere: the sub-folders of /Volumes in the
// order the file system lists them, names beginning with "." left out.
std::vector<std::string> laufwerke(const Suchorte& orte = Suchorte::echt());

// A `_Serato_` folder: the first candidate with a recorded history (a folder
// History/Sessions inside), else the first candidate that is a folder, else
// none. Candidates in order: Music/_Serato_ and Musik/_Serato_ in the home
// folder, then for every drive root _Serato_, Music/_Serato_, Musik/_Serato_.
std::optional<std::string> finde_serato(const Suchorte& orte = Suchorte::echt());

// djay's MediaLibrary.db: of all that exist under
//   <home>/Music/djay/*.djayMediaLibrary/MediaLibrary.db,
//   <home>/Musik/djay/*.djayMediaLibrary/MediaLibrary.db and
//   <home>/Library/Containers/com.algoriddim.*/Data/Library/
//       Application Support/*/MediaLibrary.db
// (a "*" being one name within one folder that does not begin with ".") the
// one modified last; on equal times the first in this order. None when
// nothing exists.
std::optional<std::string> finde_djay(const Suchorte& orte = Suchorte::echt());

// Mixxx's mixxxdb.sqlite in its settings folder: Linux ~/.mixxx (every
// release so far; the Flatpak's ~/.var/app/org.mixxx.Mixxx/.mixxx too),
// macOS ~/Library/Containers/org.mixxx.mixxx/Data/Library/Application
// Support/Mixxx (2.3 on) and ~/Library/Application Support/Mixxx (before),
// Windows %LOCALAPPDATA%\Mixxx. Of those that exist the one modified last;
// none when nothing exists.
std::optional<std::string> finde_mixxx(const Suchorte& orte = Suchorte::echt());

// The Serato folder is `serato_ordner` when it is given (not empty) and an
// existing folder, else `finde_serato`. The djay path is `djay_db` when it is
// given and anything exists there (even a file that is no database), else
// `finde_djay`; Mixxx's database likewise `mixxx_db` or `finde_mixxx`. Each
// is decided independently.
Bibliotheken finde_alles(const std::optional<std::string>& serato_ordner = std::nullopt,
                         const std::optional<std::string>& djay_db = std::nullopt,
                         const Suchorte& orte = Suchorte::echt(),
                         const std::optional<std::string>& mixxx_db = std::nullopt);

}  // namespace kelvo::konfig
