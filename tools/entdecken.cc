// entdecken [artist title]: titles similar to one title, split into those of
// the DJ's library that fit the tempo and new ones.
// entdecken --anreichern [count] [--nurhit]: enriches the library's titles
// with online facts, most-played first (the nightly run).
#include <iostream>
#include <string>
#include <vector>

#include "konfig/einstellungen.h"
#include "online/entdecken.h"
#include "online/klienten.h"
#include "quellen/programme.h"

int main(int argc, char** argv) {
  kelvo::online::setze_netz(kelvo::online::Netz::aus(
      kelvo::quellen::einstellungen(kelvo::konfig::prozess_umgebung(), {.bibliotheken = false})));
  return kelvo::online::entdecken_main(std::vector<std::string>(argv + 1, argv + argc), std::cout,
                                       std::cerr);
}
