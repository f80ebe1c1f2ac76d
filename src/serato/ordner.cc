#include "serato/ordner.h"

#include <filesystem>

#include "base/umgebung.h"

namespace kelvo::serato {

namespace fs = std::filesystem;

std::string serato_ordner() {
  if (auto v = umgebung_gesetzt("SERATO_DIR")) return *v;
  return (fs::path(heimordner()) / "Music" / "_Serato_").string();
}

std::string sessions_ordner(const std::string& ordner) {
  return (fs::path(ordner) / "History" / "Sessions").string();
}

std::string logs_ordner(const std::string& ordner) { return (fs::path(ordner) / "Logs").string(); }

std::string bibliothek_datei(const std::string& ordner) {
  return (fs::path(ordner) / "database V2").string();
}

}  // namespace kelvo::serato
