// dateien_jahr [folder ...]: years from the tags of the DJ's audio files for
// the titles of the catalogue (the default music folders when none is given).
#include <iostream>
#include <string>
#include <vector>

#include "konfig/einstellungen.h"
#include "online/dateien_jahr.h"
#include "online/klienten.h"
#include "quellen/programme.h"

int main(int argc, char** argv) {
  const kelvo::konfig::Einstellungen e =
      kelvo::quellen::einstellungen(kelvo::konfig::prozess_umgebung(), {.bibliotheken = false});
  kelvo::online::setze_netz(kelvo::online::Netz::aus(e));
  return kelvo::online::dateien_jahr_main(std::vector<std::string>(argv + 1, argv + argc),
                                          std::cout, std::cerr, e.heim);
}
