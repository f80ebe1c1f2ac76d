// katalog_neu [--genre N]: adds the titles djay has analysed to the catalogue.
// N is the most titles to ask Last.fm about for their genre (40 when the
// option is missing or its value is not a whole number); without a Last.fm
// key nothing is asked.
#include <iostream>
#include <string>
#include <vector>

#include "djay/katalog_neu.h"
#include "konfig/einstellungen.h"
#include "online/klienten.h"
#include "quellen/programme.h"

int main(int argc, char** argv) {
  try {
    const kelvo::konfig::Einstellungen e = kelvo::quellen::einstellungen();
    kelvo::online::setze_netz(kelvo::online::Netz::aus(e));
    kelvo::online::LastfmGenre lastfm;
    kelvo::djay::katalog_neu_main(
        kelvo::djay::genre_option(std::vector<std::string>(argv + 1, argv + argc)), &lastfm,
        std::cout, e.bibliotheken.pfad("djay"), e.db);
  } catch (const std::exception& e) {
    std::cerr << "Fehler: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
