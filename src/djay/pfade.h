// Where the audio files of djay's titles lie.
//
// Two maps built from djay's library: library title key -> path of an
// existing local file (so a djay title's tags or audio can be read), and
// lower-cased path -> (artist, title) (so a file Serato has loaded can be
// named by djay's metadata). Both read djay's database at the standard path
// with its own connection (3 s busy time-out while djay writes) and raise
// store::DbFehler on opening or query errors; unreadable records are skipped.
// Any thread.
//
// Location records (`localMediaItemLocations`) are searched as raw bytes, not
// through the FastCoder reader, which rejects many of them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "base/cursor.h"
#include "djay/verbindung.h"

namespace kelvo::djay {

// The path of a location blob's file URL: the first "file://" followed by
// "/" (letter case ignored) and then, as few as possible, one or more bytes
// other than 0x00 up to "." and one of mp3, m4a, flac, wav, aac, mp4, aiff,
// ogg, m4p. The result runs from that "/" through the extension, as raw
// bytes inside `blob`; none without a match. Pure.
std::optional<Bytes> ort_pfad(Bytes blob);

// The first run of 32 characters from 0-9 and a-f in a location blob; none
// without one. Pure.
std::optional<Bytes> ort_id(Bytes blob);

// A URL path as text: non-ASCII bytes dropped, each "%" with two hexadecimal
// digits turned into that byte, the result read as UTF-8 with invalid
// sequences as U+FFFD; a "%" without two digits and "+" stay. Pure.
std::string url_dekodiert(Bytes roh);

// A path lower-cased the way pfad_zu_namen keys it (full Unicode lower-case
// mapping). Pure.
std::string pfad_klein(std::string_view pfad);

// Library title key -> path of an existing file; the first location of a key
// whose file exists wins. Raises store::DbFehler.
std::unordered_map<std::string, std::string> pfad_map(const std::string& pfad);

// Lower-cased path -> (artist, title), whether or not the file exists; a later
// location with the same lower-cased path replaces an earlier one. Raises
// store::DbFehler.
std::unordered_map<std::string, std::pair<std::string, std::string>> pfad_zu_namen(
    const std::string& pfad);

}  // namespace kelvo::djay
