#include "verdano/speicher.h"

#include <algorithm>

#include "keys/schluessel.h"

namespace kelvo::verdano {

std::vector<std::pair<std::string, std::string>> uebergaenge_von(const Sitzung& s) {
  std::vector<const Titel*> folge;
  folge.reserve(s.titel.size());
  for (const auto& t : s.titel) folge.push_back(&t);
  std::stable_sort(folge.begin(), folge.end(),
                   [](const Titel* a, const Titel* b) { return a->position < b->position; });
  std::vector<std::pair<std::string, std::string>> out;
  for (std::size_t i = 1; i < folge.size(); ++i) {
    std::string von = keys::anzeige_key(folge[i - 1]->artist, folge[i - 1]->title);
    std::string nach = keys::anzeige_key(folge[i]->artist, folge[i]->title);
    if (von != nach) out.emplace_back(std::move(von), std::move(nach));
  }
  return out;
}

void zaehle_uebergaenge(const Sitzung& s, Paare& paare) {
  for (auto& p : uebergaenge_von(s)) ++paare[std::move(p)];
}

std::unique_ptr<Speicher> oeffne_speicher(const std::string& datenbank, const SpeicherOptionen& o) {
  if (datenbank.rfind("postgresql://", 0) == 0 || datenbank.rfind("postgres://", 0) == 0)
    return oeffne_postgres(datenbank, o);
  return oeffne_sqlite(datenbank, o);
}

}  // namespace kelvo::verdano
