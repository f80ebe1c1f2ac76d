// Serato summary: counts the history sessions and their titles, and the
// titles of the library file, in the DJ's Serato folder (SERATO_DIR, the
// configured one, the located one, else ~/Music/_Serato_).
// serato --nachtragen: the nightly catch-up. Adds every library title with a
// tempo that the catalogue of the learned database lacks and prints one line
// beginning "nachgetragen:" (the live page's learning status shows it).
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "konfig/einstellungen.h"
#include "quellen/programme.h"
#include "serato/bibliothek.h"
#include "serato/sessions.h"

int main(int argc, char** argv) {
  using namespace kelvo::serato;
  const std::string wort = argc > 1 ? argv[1] : "";
  if (argc > 2 || (argc == 2 && wort != "--nachtragen")) {
    std::cerr << "Aufruf: serato [--nachtragen]\n";
    return 2;
  }
  try {
    const kelvo::konfig::Einstellungen e = kelvo::quellen::einstellungen();
    const std::string ordner = e.bibliotheken.pfad("serato");
    if (wort == "--nachtragen") {
      std::error_code ec;
      if (!std::filesystem::is_directory(ordner, ec)) {
        std::cout << "nachgetragen: 0 Titel (kein Serato-Ordner gefunden)\n";
        return 0;
      }
      const long neu = katalog_schreiben(e.db, ordner);
      std::cout << "nachgetragen: " << neu
                << " neue Titel aus Serato im Katalog (Bibliothek: " << bibliothek(ordner).size()
                << " Titel)\n";
      return 0;
    }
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
