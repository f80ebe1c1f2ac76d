// The DJ programs the assistant reads, each behind one interface.
//
// A DJ program is one folder of readers (src/djay, src/serato, ...) and one
// entry in `registrierte_quellen`, which turns its readers into the parts
// the rest of the program uses: the newest running title for the live page,
// the transition memory of its history, the catalogue rows of its library,
// and its recorded evenings for the upload. The service, the upload and the
// start-up walk the list in its order; of two titles that started at the
// same second the earlier program in the list wins.
//
// What is still read from one program directly: djay's running set and hand
// energy marks (the engine's caches) and the playlist and crate names of the
// tag factory (which reads djay, Serato and Mixxx itself).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/json.h"
#include "engine/motor.h"
#include "keys/gedaechtnis.h"
#include "konfig/einstellungen.h"

namespace kelvo::quellen {

struct Quelle {
  // The program as error lines name it ("djay", "Serato").
  std::string name;
  // Whether its library was found or configured (else its readers look at
  // the program's default place, where nothing may be).
  std::function<bool()> gefunden;
  // The newest running title with the last titles and the running set;
  // none when the program shows none. Raises when the library cannot be
  // read.
  std::function<std::optional<engine::LiveQuelle>()> live;
  // The transition memory of the whole history. Raises.
  std::function<keys::Gedaechtnis()> gedaechtnis;
  // Whether that memory grows while the service runs (the refresh thread
  // reads it again); otherwise it is read once per start.
  bool gedaechtnis_waechst = false;
  // The database a growing memory is read from: the refresh thread reads
  // the memory again only when the database's signature changed. Empty (or
  // unset): read again at every refresh.
  std::function<std::string()> gedaechtnis_datei;
  // Adds the library's titles with a tempo to the catalogue of the learned
  // database at the path given, printing its summary lines to the stream.
  // Raises.
  std::function<void(const std::string& kelvo_db, std::ostream& aus)> katalog;
  // Whether the catalogue step also runs when the DJ asks for new titles
  // (/katalog_neu) besides djay's, whose step that route always runs.
  bool katalog_auf_anfrage = false;
  // Hands every recorded evening, as an upload session record, to `nimm`.
  // Raises; the records handed out before stay with the consumer.
  std::function<void(const std::function<void(Json)>& nimm)> sessions;
  // The library's audio files: library title key -> path of an existing
  // file, and lower-cased path -> (artist, title). Left empty for a program
  // whose files are not known. Raise.
  std::function<engine::NkeyPfad()> dateien;
  std::function<engine::PfadIndex()> datei_namen;
};

// Where the libraries are at the moment of a call.
using Orte = std::function<std::shared_ptr<const konfig::Bibliotheksorte>()>;

// Every DJ program, in the order of precedence. Each part reads the
// libraries `orte` gives at its call, so a path set while the service runs
// is followed. `hosts` serve the streaming lookups of Serato's log.
std::vector<Quelle> registrierte_quellen(Orte orte, const konfig::Hosts& hosts);

}  // namespace kelvo::quellen
