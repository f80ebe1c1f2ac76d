// anlass: rebuilds the occasion profile of every title played at booked gigs
// (table track_anlass) from the linked history and prints a summary.
#include <iostream>

#include "gigs/anlass.h"
#include "konfig/einstellungen.h"
#include "quellen/programme.h"

int main() {
  try {
    const kelvo::gigs::AnlassErgebnis e = kelvo::gigs::anlass_lauf(
        kelvo::quellen::einstellungen(kelvo::konfig::prozess_umgebung(), {.bibliotheken = false})
            .db);
    kelvo::gigs::anlass_bericht(e, std::cout);
  } catch (const std::exception& e) {
    std::cerr << "Fehler: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
