// anreichern_schnell [count [workers]]: Last.fm facts for every catalogue
// title without stored facts, fetched on several threads (default 20000
// titles, 6 threads).
#include <iostream>
#include <string>
#include <vector>

#include "konfig/einstellungen.h"
#include "online/anreichern_schnell.h"
#include "online/klienten.h"
#include "quellen/programme.h"

int main(int argc, char** argv) {
  kelvo::online::setze_netz(kelvo::online::Netz::aus(
      kelvo::quellen::einstellungen(kelvo::konfig::prozess_umgebung(), {.bibliotheken = false})));
  return kelvo::online::anreichern_schnell_main(std::vector<std::string>(argv + 1, argv + argc),
                                                std::cout, std::cerr);
}
