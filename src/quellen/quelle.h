// The registered DJ programs bound to the library places of the moment: what
// the service, the upload and the start-up call.
//
// Each part reads the library that `orte` gives at its call, so a path set
// while the service runs is followed. A program whose library was neither
// found nor set is not read at all: its parts give nothing and say nothing.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/json.h"
#include "keys/gedaechtnis.h"
#include "konfig/einstellungen.h"
#include "konfig/programm.h"

namespace kelvo::quellen {

// Where the libraries are at the moment of a call.
using Orte = std::function<std::shared_ptr<const konfig::Bibliotheksorte>()>;

class Programmleser {
 public:
  Programmleser(konfig::DjProgramm programm, Orte orte, konfig::Hosts hosts);

  const konfig::DjProgramm& programm() const { return programm_; }
  // As error lines name it ("djay", "Serato").
  const std::string& name() const { return programm_.name; }
  // The library found or set for it now, or none.
  std::optional<std::string> pfad() const;

  // What runs now; none when nothing does or the program was not found.
  // Raises when the library cannot be read.
  std::optional<konfig::Livestand> live() const;
  // The transition memory of its history (empty when not found). Raises.
  keys::Gedaechtnis gedaechtnis() const;
  // Adds its titles to the catalogue of the learned database `kelvo_db`.
  // Raises.
  void katalog(const std::string& kelvo_db, std::ostream& aus) const;
  // Hands every recorded evening as an upload session record to `nimm`.
  // Raises; the records handed out before stay with the consumer.
  void sessions(const std::function<void(Json)>& nimm) const;
  // Its audio files (empty when they are not known). Raise.
  konfig::TitelDateien dateien() const;
  konfig::DateiNamen datei_namen() const;

 private:
  konfig::DjProgramm programm_;
  Orte orte_;
  konfig::Hosts hosts_;
};

// Every registered program (programme.h) bound to `orte`; `hosts` serve the
// streaming lookups of Serato's log.
std::vector<Programmleser> programmleser(const Orte& orte, const konfig::Hosts& hosts);

}  // namespace kelvo::quellen
