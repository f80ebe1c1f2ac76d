/*
 * Reduces a transition memory to four counts, compares them with the counts kept from the previous
 * check and reports the growth in one line. The order within a check matters: the old stand is
 * read and the line printed first, then the new stand takes the old one's place in the same file.
 * When the write fails, the line has already gone out and the old stand remains for the next
 * check.
 */
#include "djay/lernen.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "djay/bridge.h"

namespace fs = std::filesystem;

namespace kelvo::djay {
namespace {

std::string groesse(const GedaechtnisStand& s) {
  return "Gedaechtnis: " + std::to_string(s.titel) + " Titel, " + std::to_string(s.mit_anschluss) +
         " mit bekanntem Anschluss";
}

}  // namespace

GedaechtnisStand stand_von(const keys::Gedaechtnis& g) {
  GedaechtnisStand s;
  for (const auto& [key, n] : g.gesamt) s.spiele += n;
  for (const auto& [key, folger] : g.folgt)
    for (const auto& f : folger) s.uebergaenge += f.n;
  s.titel = static_cast<long>(g.gesamt.size());
  s.mit_anschluss = static_cast<long>(g.folgt.size());
  return s;
}

std::optional<GedaechtnisStand> lies_stand(const std::string& datei) {
  std::ifstream in(datei);
  GedaechtnisStand s;
  // The order of the four fields has to match the order in which gedaechtnis_pruefen writes them.
  if (!(in >> s.spiele >> s.uebergaenge >> s.titel >> s.mit_anschluss)) return std::nullopt;
  return s;
}

std::string lernzeile(const std::optional<GedaechtnisStand>& vorher,
                      const GedaechtnisStand& jetzt) {
  if (vorher && *vorher == jetzt) return "Nichts Neues (djay) - " + groesse(jetzt);
  const GedaechtnisStand alt = vorher.value_or(GedaechtnisStand{});
  // Counts can shrink: 50 plays before and 10 now give -40, which is raised to 0.
  const long spiele = std::max(0L, jetzt.spiele - alt.spiele);
  const long uebergaenge = std::max(0L, jetzt.uebergaenge - alt.uebergaenge);
  return "GELERNT (djay): " + std::to_string(spiele) + " neue Titelspiele, " +
         std::to_string(uebergaenge) + " neue Uebergaenge - " + groesse(jetzt);
}

int gedaechtnis_pruefen(const std::string& djay_db, const std::string& stand_datei,
                        std::ostream& aus, std::ostream& fehler) {
  std::error_code ec;
  if (!fs::is_regular_file(djay_db, ec)) {
    aus << "Nichts Neues (djay): keine djay-Bibliothek gefunden\n" << std::flush;
    return 0;
  }
  const GedaechtnisStand jetzt = stand_von(lade_gedaechtnis_djay(djay_db));
  aus << lernzeile(lies_stand(stand_datei), jetzt) << "\n" << std::flush;
  const std::string neu = stand_datei + ".neu";
  {
    // The inner block closes the stream before the rename, so the complete line is in the
    // temporary file when it takes the final name.
    std::ofstream out(neu, std::ios::trunc);
    out << jetzt.spiele << " " << jetzt.uebergaenge << " " << jetzt.titel << " "
        << jetzt.mit_anschluss << "\n";
    if (!out.flush()) {
      fehler << "Fehler: " << stand_datei << " nicht schreibbar\n" << std::flush;
      return 1;
    }
  }
  fs::rename(neu, stand_datei, ec);
  if (ec) {
    fehler << "Fehler: " << stand_datei << ": " << ec.message() << "\n" << std::flush;
    return 1;
  }
  return 0;
}

}  // namespace kelvo::djay
