// tags: one full harvest of the tag factory. Reads the playlists and crates
// of every DJ program its settings locate, applies the
// stored templates, rewrites `track_tags` of the learned database and prints
// a summary.
#include <exception>
#include <iostream>

#include "konfig/einstellungen.h"
#include "quellen/programme.h"
#include "tags/tags.h"

int main() {
  try {
    const kelvo::konfig::Einstellungen e = kelvo::quellen::einstellungen();
    std::cout << kelvo::quellen::fundzeile(e.bibliotheken) << std::endl;
    kelvo::tags::tag_fabrik(kelvo::tags::Orte::aus(e), std::cout);
  } catch (const std::exception& e) {
    // A program's library that exists and cannot be read (a damaged or
    // locked djay database) ends the run before anything is written; the
    // old table stays.
    std::cerr << "Fehler: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
