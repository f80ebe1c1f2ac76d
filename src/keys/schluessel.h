// Title keys and musical keys, one implementation for every module.
//
// Titles reach the program from djay, Serato, audio tags, online services and
// the back office, written in differing ways; they are matched by normalised
// keys, shown through one display clean-up, and their musical keys compared in
// Camelot notation.
//
// All functions are pure, raise nothing (short of running out of memory) and
// may be called from any thread. Text rules are Unicode-aware (ICU):
// full lowercase mapping; a word character is a letter (Lu, Ll, Lt, Lm, Lo), a
// character with a numeric value, or "_".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvo::keys {

// Whether a code point is a word character in the sense above.
bool ist_wortzeichen(char32_t c);

// Whether a text holds no byte outside ASCII.
bool ist_ascii(std::string_view s);

// Full Unicode lowercase mapping (root locale: a capital I with dot above
// becomes "i" and a combining dot) of a UTF-8 text.
std::string klein(std::string_view s);

// Library normalisation: lowercase, bracketed parts removed, cut at the first
// cut word ("feat", "ft", "remix", ...), then only a-z and 0-9 kept.
std::string norm_bibliothek(std::string_view s);
// Occasion normalisation: as the library one without the cut-word step.
std::string norm_anlass(std::string_view s);
// Memory normalisation: lowercase, only letters and characters with a numeric
// value kept (brackets and cut words stay in).
std::string norm_gedaechtnis(std::string_view s);

// Library title key: norm_bibliothek(artist) "|" norm_bibliothek(title).
std::string nkey(std::string_view artist, std::string_view title);
// Occasion title key: norm_anlass(artist) "|" norm_anlass(title).
std::string anlass_titelkey(std::string_view artist, std::string_view title);
// Display key: artist, blank, em dash, blank, title, as given.
std::string anzeige_key(std::string_view artist, std::string_view title);
// Library title key of a display key (split at the first " — "; without it
// the whole text is the artist).
std::string titel_nk(std::string_view anzeige);

// Display clean-up of artist and title texts (download-site tails, web
// addresses, leading dashes, "(2007)" years, repeated blanks).
std::string saeubere_anzeige(std::string_view s);

// Camelot code ("8A", "12B") of a key index 0-23; none for none.
std::optional<std::string> camelot(std::optional<int> tonart_index);
// Harmonic test of two Camelot codes; an empty code is missing (no).
bool harmonisch(std::string_view a, std::string_view b);
// Key text ("Am", "F#m", "C maj") to key index; none when not recognised.
std::optional<int> tonart_index_aus_text(std::string_view tonart);

}  // namespace kelvo::keys
