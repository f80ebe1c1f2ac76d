// Serato summary: counts the history sessions and their titles, and the
// titles of the library file, in the DJ's Serato folder (SERATO_DIR, the
// configured one, the located one, else ~/Music/_Serato_).
#include <exception>
#include <iostream>

#include "konfig/einstellungen.h"
#include "serato/bibliothek.h"
#include "serato/sessions.h"

int main() {
  using namespace kelvo::serato;
  try {
    const std::string ordner = kelvo::konfig::lies_einstellungen().bibliotheken.serato_ordner();
    long sessions = 0, titel = 0;
    alle_sessions(
        [&](Session&& s) {
          ++sessions;
          titel += static_cast<long>(s.eintraege.size());
          return true;
        },
        ordner);
    std::cout << sessions << " Serato-Sessions, " << titel << " Titel\n";
    std::cout << "Bibliothek (database V2): " << bibliothek(ordner).size() << " Titel\n";
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
