// The self-update of the logic layer: the service library and its pages.
//
// At start a logged-in program asks the back office for the current bundle
// version (the MD5 digest of the archive), downloads a new bundle, checks it
// (digest, signature and manifest, a child process that loads every library)
// and switches it in whole as the folder `code` in the data folder. A crash
// latch (`code.pruefe`) protects against a bundle that dies at start: the
// next start removes it, records its version as bad, and runs the logic
// delivered with the program. A bundle is installed only when the version
// number in its signed manifest is newer than the installed bundle's (or,
// without one, the program's own): an older signed bundle never replaces a
// newer one. Everything here is silent; every failure ends in the logic
// currently installed.
#pragma once

#include <optional>
#include <string>

#include "konfig/einstellungen.h"

namespace kelvo::update {

struct UpdateOrte {
  std::string datenordner;              // code, code.pruefe, code.alt, kelvocode-*
  std::string conf;                     // rirovizova.conf
  std::string standard_url;             // base URL when the configuration holds none
  std::string schluessel;               // the bundle key (64 hex digits, public)
  std::string ladetest;                 // the program that test-loads a library in a child
  std::string version = KELVO_VERSION;  // the version of the logic delivered with the program
  // The data folder, the configuration file, the back office's base URL and
  // the bundle key (KELVO_CODE_KEY, else the built-in key) of the settings,
  // and kelvo_ladetest delivered with the program (beside it, or in the
  // private library folder of an installed program).
  static UpdateOrte aus(const konfig::Einstellungen& e);
};

// The name of the main service file in a bundle (platform extension).
std::string hauptdatei_name();

// The folder of fresh logic to load, or none for the logic delivered with
// the program. Never raises.
std::optional<std::string> code_holen(const UpdateOrte& orte);

// Disarms the crash latch; a missing file or any error is ignored.
void marke_weg(const std::string& datenordner);

// Gives up the installed bundle as the crash latch does: removes `code` and
// the latch, records its version as bad. The hosts call it when the
// bundle's service library cannot be loaded, then run the delivered logic.
void verwirf_code(const UpdateOrte& orte);

// Whether an unpacked bundle may be used: signed manifest valid, main
// service file present, every library at the top level loads in a child
// process and reports this program's interface version.
bool gesund(const std::string& ordner, const UpdateOrte& orte);

}  // namespace kelvo::update
