/*
 * Builds the JSON record of a library title as answers show it, joining the entry's cleaned names
 * with online facts looked up by its key.
 */
#include "gigs/kandidat.h"

#include <cmath>

#include "base/text.h"
#include "keys/schluessel.h"

namespace kelvo::gigs {

Json bpm_json(double bpm) {
  // A tempo that is not finite is treated like 0, as it has no integer form.
  if (bpm == 0 || !std::isfinite(bpm)) return nullptr;
  return static_cast<long long>(std::nearbyint(bpm));
}

Json kandidat(const engine::BibEintrag& e, const OnlineInfo* online) {
  const std::string artist = keys::saeubere_anzeige(e.artist);
  const std::string title = keys::saeubere_anzeige(e.title);
  // Stays default-constructed when there is no table or no row for the title.
  engine::OnlineFakt f;
  if (online) {
    auto it = online->find(e.nkey);
    if (it != online->end()) f = it->second;
  }
  auto hit = engine::hit_stufe(f.hoerer);
  Json k;
  k["artist"] = artist;
  k["title"] = title;
  k["such"] = trim(artist + " " + title);
  k["bpm"] = bpm_json(e.bpm);
  const auto cam = e.camelot();
  k["key"] = cam ? Json(*cam) : Json(nullptr);
  k["genre"] = e.genre.value_or("");
  k["fam"] = e.familie.value_or("");
  k["jahr"] = f.jahr ? Json(*f.jahr) : Json(nullptr);
  k["hit"] = hit ? Json(*hit) : Json(nullptr);
  return k;
}

}  // namespace kelvo::gigs
