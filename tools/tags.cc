// tags: one full harvest of the tag factory. Reads djay's playlists (at
// djay's standard location) and the crates under ~/Music/_Serato_, applies
// the stored templates, rewrites `track_tags` of the learned database
// (KELVO_DB, else beside the program) and prints a summary.
#include <exception>
#include <iostream>

#include "tags/tags.h"

int main() {
  try {
    kelvo::tags::tag_fabrik(kelvo::tags::Orte::standard(), std::cout);
  } catch (const std::exception& e) {
    // A damaged or locked djay database ends the run before anything is
    // written; the old table stays.
    std::cerr << "Fehler: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
