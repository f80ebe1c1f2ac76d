// The in-memory library list: every catalogue title with a tempo, in catalogue
// order, with what requests need precomputed once per published list.
//
// A list is built whole and then published as an immutable object; requests
// keep the list they took while a new one replaces it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::engine {

struct BibEintrag {
  std::string artist;  // empty when NULL
  std::string title;   // empty when NULL
  double bpm = 0;
  std::optional<int> keyidx;
  std::optional<std::string> genre;
  std::optional<std::string> familie;

  // Derived when the list is built, so a request normalises nothing.
  std::string nkey;                   // library title key: artist_n(), "|", title_n()
  std::optional<int> energie_genre;   // energie_aus_genre(genre)
  std::uint32_t title_h = 0;          // std::hash of title_n cut to 32 bits, a quick first test
  std::uint32_t artist_n_laenge = 0;  // where artist_n() ends in nkey
  std::int8_t fam_nr = -1;            // familien_nr(familie)

  // The library normalisations of artist and title, parts of nkey.
  std::string_view artist_n() const { return std::string_view(nkey).substr(0, artist_n_laenge); }
  std::string_view title_n() const { return std::string_view(nkey).substr(artist_n_laenge + 1); }
  // Camelot code of keyidx.
  std::optional<std::string> camelot() const;
};

using Bibliothek = std::vector<BibEintrag>;
using BibliothekPtr = std::shared_ptr<const Bibliothek>;

// Fills the derived fields of an entry from its artist, title and key.
void leite_ab(BibEintrag& e);

// Derives every entry of a list built by hand.
void vorbereite(Bibliothek& bib);

// Loads the library list from the learned database: the rows of
// dj_track_features with a tempo, in the table's natural order; a missing
// family is taken from the online genre (online_info.genre_online) when there
// is one. Raises store::DbFehler when the database or the catalogue table
// cannot be read.
Bibliothek lade_bibliothek(const std::string& db_pfad);

}  // namespace kelvo::engine
