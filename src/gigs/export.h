// The export of a party plan as a folder of plain files the DJ can read,
// print and copy from: a briefing, a spreadsheet table, the whole plan as a
// JSON manifest, the titles to procure, and one title list per phase.
//
// It writes only into its own folder under ~/Music/Kelvo Music Events and
// lists titles by name; no audio file and no DJ database is touched. Runs on
// request threads.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/zeit.h"
#include "gigs/auftrag.h"

namespace kelvo::gigs {

// Safe folder or file name: trimmed; \ / : * ? " < > | and control
// characters (NUL, ESC, DEL, ...) replaced by "-"; runs of white space, and
// a single tab or line break, made one blank; at most 120 characters and SICHER_MAX_BYTES bytes of
// UTF-8, cut between characters; "Event" when nothing is left. The result never names another
// folder: a name of dots only becomes "Event". Pure.
inline constexpr std::size_t SICHER_MAX_BYTES = 200;
std::string sicher(std::string_view text);

// The folder name of a plan's export: the safe form of its `datum`, a blank
// and its `kunde`, then " #" and the booking's `id`, so two bookings of the
// same day and customer (or without either) never share a folder. Pure.
std::string ordner_name(const Json& plan);

// Title line of a candidate record: "artist - title  (bpm, key, year)",
// details only where present and not 0 or empty. Pure.
std::string zeile(const Json& kandidat);

// The briefing text of a plan, its "Erstellt" line from `jetzt` in local
// time. Pure apart from the time zone.
std::string briefing(const Json& plan, Mikros jetzt);

// The title table (comma-separated, CR LF row ends, minimal quoting). Pure.
std::string csv_text(const Json& plan);

// The manifest: the plan with two-blank indentation, keys in plan order,
// UTF-8 as is, no final line feed. Pure.
std::string manifest_text(const Json& plan);

// The missing-titles text. Pure.
std::string fehlend_text(const Json& plan);

// <heim>/Music/Kelvo Music Events.
std::string export_ordner(const std::string& heim);

// Writes the plan's folder (ordner_name, with its Phasen sub-folder) below
// export_ordner(heim) and returns its path and the names of the files
// written, in writing order. The files go into a fresh hidden folder first,
// which then takes the place of an earlier export whole: the folder holds
// exactly the files of one export. Raises std::runtime_error "kein gueltiger
// Plan" for a plan that is not ok, and the error of a folder or file that
// cannot be written (the earlier export then stays as it was).
std::pair<std::string, std::vector<std::string>> schreiben(const Json& plan, Mikros jetzt,
                                                           const std::string& heim);

// The export route's answer: compiles the plan (its failure answered
// unchanged), writes the folder below the home folder `d.heim`, asks `oeffnen` to show it, and
// answers ok, ordner, dateien, titel_gesamt; a writing error answers ok false with its text.
Json partyplan_export(const PartyplanDeps& d, long long id,
                      const std::function<void(const std::string&)>& oeffnen);

}  // namespace kelvo::gigs
