#include "quellen/programme.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "djay/programm.h"
#include "mixxx/programm.h"
#include "serato/programm.h"

namespace kelvo::quellen {
namespace {

std::vector<konfig::DjProgramm> eingebaute() {
  return {
      djay::programm(),
      serato::programm(),
      mixxx::programm(),
  };
}

struct Register {
  std::mutex m;
  std::vector<konfig::DjProgramm> programme = eingebaute();
};

// Never destroyed: a detached thread (the delayed upload) may still ask
// while the process ends.
Register& reg() {
  static Register* r = new Register;
  return *r;
}

// Whether the library of `p` is there: found, or set and existing (a path set
// by hand that does not exist is read and reported, but not "found").
bool da(const konfig::Bibliotheksorte& orte, const konfig::DjProgramm& p) {
  const auto pfad = orte.gefunden(p.id);
  std::error_code ec;
  return pfad && std::filesystem::exists(*pfad, ec);
}

std::string liste(const std::vector<std::string>& namen) {
  std::string s;
  for (const std::string& n : namen) s += (s.empty() ? "" : ", ") + n;
  return s;
}

}  // namespace

std::vector<konfig::DjProgramm> programme() {
  std::lock_guard l(reg().m);
  return reg().programme;
}

void registriere(konfig::DjProgramm programm) {
  std::lock_guard l(reg().m);
  reg().programme.push_back(std::move(programm));
}

konfig::Einstellungen einstellungen(const konfig::Umgebung& umgebung,
                                    konfig::Aufloesung aufloesung) {
  return konfig::lies_einstellungen(programme(), umgebung, aufloesung);
}

std::string ortszeilen(const konfig::Bibliotheksorte& orte, const std::string& fehlt) {
  const std::vector<konfig::DjProgramm> alle = programme();
  std::size_t breite = 0;
  for (const konfig::DjProgramm& p : alle) breite = std::max(breite, p.name.size());
  std::string s;
  for (const konfig::DjProgramm& p : alle)
    s += p.name + std::string(breite - p.name.size(), ' ') + ": " +
         orte.gefunden(p.id).value_or(fehlt) + "\n";
  return s;
}

konfig::Bibliotheksorte orte_mit(const std::map<std::string, std::string>& pfade) {
  konfig::Bibliotheksorte o;
  for (const konfig::DjProgramm& p : programme()) {
    auto it = pfade.find(p.id);
    o.programme.push_back({p.id, it == pfade.end() ? std::nullopt : std::optional(it->second), ""});
  }
  return o;
}

std::vector<std::string> gefundene_namen(const konfig::Bibliotheksorte& orte) {
  std::vector<std::string> namen;
  for (const konfig::DjProgramm& p : programme())
    if (da(orte, p)) namen.push_back(p.name);
  return namen;
}

std::string fundzeile(const konfig::Bibliotheksorte& orte) {
  std::vector<std::string> ja, fehlt;
  for (const konfig::DjProgramm& p : programme()) (da(orte, p) ? ja : fehlt).push_back(p.name);
  if (ja.empty()) return "DJ-Programme: keines gefunden (" + liste(fehlt) + ")";
  std::string s = "DJ-Programme: " + liste(ja) + " gefunden";
  if (!fehlt.empty()) s += " \u00b7 nicht gefunden: " + liste(fehlt);
  return s;
}

}  // namespace kelvo::quellen
