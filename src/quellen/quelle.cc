#include "quellen/quelle.h"

#include "quellen/programme.h"

namespace kelvo::quellen {

Programmleser::Programmleser(konfig::DjProgramm programm, Orte orte, konfig::Hosts hosts)
    : programm_(std::move(programm)), orte_(std::move(orte)), hosts_(std::move(hosts)) {}

std::optional<std::string> Programmleser::pfad() const { return orte_()->gefunden(programm_.id); }

std::optional<konfig::Livestand> Programmleser::live() const {
  const auto p = pfad();
  if (!p || !programm_.live) return std::nullopt;
  return programm_.live(*p, hosts_);
}

keys::Gedaechtnis Programmleser::gedaechtnis() const {
  const auto p = pfad();
  if (!p || !programm_.gedaechtnis) return {};
  return programm_.gedaechtnis(*p);
}

void Programmleser::katalog(const std::string& kelvo_db, std::ostream& aus) const {
  const auto p = pfad();
  if (p && programm_.katalog) programm_.katalog(*p, kelvo_db, aus);
}

void Programmleser::sessions(const std::function<void(Json)>& nimm) const {
  const auto p = pfad();
  if (p && programm_.sessions) programm_.sessions(*p, nimm);
}

konfig::TitelDateien Programmleser::dateien() const {
  const auto p = pfad();
  if (!p || !programm_.dateien) return {};
  return programm_.dateien(*p);
}

konfig::DateiNamen Programmleser::datei_namen() const {
  const auto p = pfad();
  if (!p || !programm_.datei_namen) return {};
  return programm_.datei_namen(*p);
}

std::vector<Programmleser> programmleser(const Orte& orte, const konfig::Hosts& hosts) {
  std::vector<Programmleser> alle;
  for (konfig::DjProgramm& p : programme()) alle.emplace_back(std::move(p), orte, hosts);
  return alle;
}

}  // namespace kelvo::quellen
