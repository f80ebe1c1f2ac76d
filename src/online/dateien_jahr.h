// The file-year run: reads the year from the tags of the DJ's own audio
// files, offline, and stores it in online_info with the year source "datei",
// which then stands above every online source.
//
// Tags are read with TagLib (its simplified property names: "artist",
// "title", "date", "originaldate", "year"); no audio is decoded. The database
// is written only at the end, after the whole walk.
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "online/klienten.h"

namespace kelvo::online {

// The default folders below the home folder, in this order.
extern const std::vector<std::string> ORDNER_VOREINSTELLUNG;
// File name endings read, compared in lower case.
extern const std::vector<std::string> ENDUNGEN;

// The default folders joined to the home folder `heim`.
std::vector<std::string> standard_ordner(const std::string& heim);

// The first year 1950-2029 found anywhere in the values, in order (the
// leftmost match in a value; no word boundaries: "12019" gives 2019). None
// values are skipped. Pure; any thread.
std::optional<int> erstes_jahr(const std::vector<std::optional<std::string>>& werte);

struct DateiTag {
  std::string artist;       // first "artist" value, else empty
  std::string title;        // first "title" value, else empty
  std::optional<int> jahr;  // from "date", then "originaldate", then "year"
};

// The tags of an audio file, or none for a file TagLib does not recognise or
// cannot read. Raises nothing. Any thread.
std::optional<DateiTag> lies_tag(const std::string& pfad);

// Calls `je_datei` with every audio file (by ENDUNGEN) below the folders, in
// the order given, each folder walked top-down with names sorted. Folders
// that do not exist are skipped; nothing below a folder whose path contains
// "djay Media Library" or "/Samples/" is read (files directly in a folder
// named Samples are). Symbolic links to folders are not followed. Raises
// nothing.
void dateien(const std::vector<std::string>& ordner,
             const std::function<void(const std::string&)>& je_datei);

// The run over the folders: prints a progress
// line every 2000 files, an empty line and the "Fertig: ..." summary to
// `aus`. Raises store::DbFehler (missing database or catalogue, a lock held
// too long).
void dateien_jahr(const std::vector<std::string>& ordner, std::ostream& aus,
                  const std::string& pfad = db_pfad());

// The command line: any number of folders, the default ones below `heim`
// when none is given. Returns the exit status.
int dateien_jahr_main(const std::vector<std::string>& args, std::ostream& aus, std::ostream& err,
                      const std::string& heim);

}  // namespace kelvo::online
