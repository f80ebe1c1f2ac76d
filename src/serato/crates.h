// Serato's crates: the files "<name>.crate" below the Serato folder
// (Subcrates/ and deeper), each a list of member file paths in the chunk
// layout of chunks.h:
//
//   "vrsn"  version text
//   "osrt"  sort settings (skipped)
//   "otrk"  one member, holding
//     "ptrk"  the member's path, UTF-16 big-endian
//
// A nested crate's file name joins the names of its parents with "%%".
// Readers of the bytes never read outside their input and never raise; all
// functions may be called from any thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/cursor.h"

namespace kelvo::serato {

// Every file ending in ".crate" (any letter case) in the folder `ordner` and
// all its subfolders, in path order (the order of the walk depends on the
// file system); none for a missing folder. Unreadable subfolders are
// skipped; raises nothing.
std::vector<std::string> crate_dateien(const std::string& ordner);

// A crate path body: strict UTF-16 big-endian with trailing U+0000 removed;
// the empty text when it does not decode (odd length, unpaired surrogate).
// Pure.
std::string serato_str(Bytes b);

// The member paths of a crate's bytes, in file order: the body of every
// "ptrk" chunk inside every top-level "otrk" chunk. Pure.
std::vector<std::string> crate_pfade_aus(Bytes crate);
// The member paths of a crate file; none when it cannot be read.
std::vector<std::string> crate_pfade(const std::string& pfad);

// Artist and title from a member's file name: the extension and a leading
// track number ("05 - ", "12_") removed, then split at the first " - " (no
// " - ": empty artist, the whole rest as the title), both trimmed. Pure.
std::pair<std::string, std::string> artist_titel_aus_pfad(std::string_view pfad);

// The crate name of a crate file: file name without extension, every "%%"
// (Serato's separator of nested crates) shown as " / ". Pure.
std::string crate_name(std::string_view pfad);

}  // namespace kelvo::serato
