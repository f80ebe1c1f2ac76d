#include "keys/gedaechtnis.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "keys/schluessel.h"

namespace kelvo::keys {

void sortiere_folger(Gedaechtnis& g) {
  for (auto& [key, liste] : g.folgt)
    std::stable_sort(liste.begin(), liste.end(),
                     [](const Folger& a, const Folger& b) { return a.n > b.n; });
}

Gedaechtnis gedaechtnis_aus_sitzungen(const std::vector<Sitzung>& sitzungen) {
  // Every display key is numbered once, in the order first met; plays and
  // transitions are counted by number, and the maps are filled at the end
  // in the orders they would have had when filled entry by entry.
  std::unordered_map<std::string, std::uint32_t> nr_von;
  std::vector<const std::string*> key_von;                        // by number
  std::vector<long> gespielt;                                     // by number
  std::vector<std::vector<std::pair<std::uint32_t, long>>> nach;  // by number
  std::vector<std::uint32_t> mit_folgern;  // numbers in the order of their first transition
  for (const Sitzung& s : sitzungen) {
    const std::string* vorher_titel = nullptr;
    std::uint32_t vorher = 0;
    for (const auto& eintrag : s) {
      if (eintrag.second.empty()) continue;
      auto [it, neu] = nr_von.try_emplace(anzeige_key(eintrag.first, eintrag.second),
                                          static_cast<std::uint32_t>(key_von.size()));
      if (neu) {
        key_von.push_back(&it->first);
        gespielt.push_back(0);
        nach.emplace_back();
      }
      const std::uint32_t nr = it->second;
      ++gespielt[nr];
      if (vorher_titel && *vorher_titel != eintrag.second) {
        auto& liste = nach[vorher];
        if (liste.empty()) mit_folgern.push_back(vorher);
        auto f =
            std::find_if(liste.begin(), liste.end(), [&](const auto& p) { return p.first == nr; });
        if (f == liste.end())
          liste.emplace_back(nr, 1);
        else
          ++f->second;
      }
      vorher_titel = &eintrag.second;
      vorher = nr;
    }
  }
  Gedaechtnis g;
  for (std::size_t nr = 0; nr < key_von.size(); ++nr) g.gesamt[*key_von[nr]] = gespielt[nr];
  for (std::uint32_t nr : mit_folgern) {
    auto& liste = g.folgt[*key_von[nr]];
    liste.reserve(nach[nr].size());
    for (const auto& [folger, n] : nach[nr]) liste.push_back({*key_von[folger], n});
  }
  sortiere_folger(g);
  return g;
}

}  // namespace kelvo::keys
