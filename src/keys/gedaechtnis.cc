#include "keys/gedaechtnis.h"

#include <algorithm>

#include "keys/schluessel.h"

namespace kelvo::keys {

void sortiere_folger(Gedaechtnis& g) {
  for (auto& [key, liste] : g.folgt)
    std::stable_sort(liste.begin(), liste.end(),
                     [](const Folger& a, const Folger& b) { return a.n > b.n; });
}

Gedaechtnis gedaechtnis_aus_sitzungen(const std::vector<Sitzung>& sitzungen) {
  Gedaechtnis g;
  for (const Sitzung& s : sitzungen) {
    const std::pair<std::string, std::string>* vorher = nullptr;
    std::string vorher_key;
    for (const auto& eintrag : s) {
      if (eintrag.second.empty()) continue;
      std::string key = anzeige_key(eintrag.first, eintrag.second);
      ++g.gesamt[key];
      if (vorher && vorher->second != eintrag.second) {
        auto& liste = g.folgt[vorher_key];
        auto it = std::find_if(liste.begin(), liste.end(),
                               [&](const Folger& f) { return f.key == key; });
        if (it == liste.end())
          liste.push_back({key, 1});
        else
          ++it->n;
      }
      vorher = &eintrag;
      vorher_key = std::move(key);
    }
  }
  sortiere_folger(g);
  return g;
}

}  // namespace kelvo::keys
