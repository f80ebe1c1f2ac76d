/*
 * Builds the paths below a Serato folder by joining fixed names onto the folder it is given; the
 * disk is not touched, so a returned path need not exist.
 */
#include "serato/ordner.h"

#include <filesystem>

namespace kelvo::serato {

namespace fs = std::filesystem;

std::string sessions_ordner(const std::string& ordner) {
  return (fs::path(ordner) / "History" / "Sessions").string();
}

std::string logs_ordner(const std::string& ordner) { return (fs::path(ordner) / "Logs").string(); }

std::string bibliothek_datei(const std::string& ordner) {
  return (fs::path(ordner) / "database V2").string();
}

std::string master_datei(const std::string& ordner) {
  return (fs::path(ordner) / "Library" / "master.sqlite").string();
}

}  // namespace kelvo::serato
