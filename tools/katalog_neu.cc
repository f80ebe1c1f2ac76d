// katalog_neu [--genre N]: adds the titles djay has analysed to the catalogue.
// N is the most titles to ask an online genre source about (40 when the
// option is missing or its value is not a whole number).
#include <iostream>
#include <string>
#include <vector>

#include "djay/katalog_neu.h"

int main(int argc, char** argv) {
  try {
    // No online genre source is built in yet: that counts as no key configured.
    kelvo::djay::katalog_neu_main(
        kelvo::djay::genre_option(std::vector<std::string>(argv + 1, argv + argc)));
  } catch (const std::exception& e) {
    std::cerr << "Fehler: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
