// The history upload: every djay and Serato history session of this computer
// collected into one record, each title completed with tempo, Camelot key
// and energy level from the learned database, and sent whole to the back
// office with the upload token.
//
// Nothing is remembered between uploads: every upload sends the complete
// history, and the back office refuses sessions it already holds (one per
// source and source identifier), so sending again adds only what is new.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "base/json.h"
#include "konfig/konfig.h"
#include "sync/client.h"

namespace kelvo::sync {

// The upload route below the base URL.
inline constexpr const char* ROUTE_UPLOAD = "/api/?route=dj-sessions/upload";

// The feature maps of one enrichment run, keyed by library title key (nkey).
struct MerkmalKarten {
  // tempo (one decimal) and Camelot key, each none when unknown
  std::unordered_map<std::string, std::pair<std::optional<double>, std::optional<std::string>>>
      merkmale;
  std::unordered_map<std::string, int> energie;  // energy level 1-10
};

// The feature maps from the learned database at `db_pfad`, opened read-only:
// `dj_track_features` (tempo when not NULL and not 0, Camelot key when keyidx
// is not NULL) and the rows of `track_energie` whose `stufe` is not NULL.
// Both empty when the path is none or no file exists there or the feature
// query fails; the energy map alone empty when only its query fails. A
// failing query is reported on the error stream ("Anreicherung
// uebersprungen: ..." or "Energiestufen uebersprungen: ..."). Never raises;
// any thread.
MerkmalKarten merkmal_karten(const std::optional<std::string>& db_pfad);

// Completes every track record of `sessions` (a list of upload session
// records) in place with `bpm`, `tonart` and `energie` where the learned
// database at `db_pfad` knows them (none: nothing is added). Raises only for
// records of the wrong shape. Any thread.
void anreichern(Json& sessions, const std::optional<std::string>& db_pfad);

// Collects the upload session records of every registered DJ program whose
// library `orte` names (found or set), in the programs' order, enriched from
// the learned database at `db_pfad`. A program that fails is skipped with
// "<name> uebersprungen: ..." on standard error (the sessions it handed out
// before the failure stay); an enrichment failure with "Anreicherung
// uebersprungen: ...". Never raises for a program's sake. Any thread.
Json sammle(const konfig::Bibliotheksorte& orte, const std::optional<std::string>& db_pfad);

// Answer of POST /setup/upload and the command word `upload`: collects with
// the configuration's libraries and sends everything in one request with
// the configuration's token. Answers `ok` false with "Nicht angemeldet.",
// the missing-library message, "Upload abgelehnt (<status>) - evtl. neu
// anmelden." or the error's text; `ok` true with `gefunden` 0 when nothing
// was collected (the back office is not contacted); otherwise the back
// office's answer plus `gefunden`. Never raises; any thread.
Json cmd_upload(const Umfeld& u, const konfig::Konfig& konfig);

// The console run after the login: prints the libraries, collects, prints the
// counts and (unless `nur_zeigen`) uploads and prints the result. Returns the
// exit code (0, or 1 when nothing was found or the upload failed). Main
// thread of a console program.
int konsolen_upload(const Umfeld& u, const konfig::Konfig& konfig, const std::string& token,
                    bool nur_zeigen);

// One delayed upload as the app runs it at start: loads the configuration
// and, when a token is stored, runs `cmd_upload`. A failure (an error, or an
// answer with `ok` false) goes to standard error as "Auto-Upload: <text>";
// without a token nothing happens and nothing is printed. Never raises; any
// thread.
void auto_upload(const Umfeld& u);

// Starts a detached thread that sleeps `sekunden` and then runs
// `auto_upload` and, after it, `auto_buchungen` (sync/buchungen.h). The thread does not keep the
// process alive. Main thread at start-up (any thread may call it).
void starte_auto_upload(Umfeld u, double sekunden = 6.0);

}  // namespace kelvo::sync
