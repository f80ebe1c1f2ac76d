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
  std::string nkey;      // library title key of artist and title
  std::string artist_n;  // library normalisation of the artist
  std::string title_n;   // library normalisation of the title
  std::optional<std::string> camelot;  // Camelot code of keyidx
  std::string suchtext;                // artist, blank, title, lower-cased (search)
  std::optional<int> energie_genre;    // energie_aus_genre(genre)
  std::int8_t fam_nr = -1;             // familien_nr(familie)
  std::size_t title_h = 0;             // std::hash of title_n, a quick first test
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
