#include "engine/merkmal.h"

#include "keys/schluessel.h"

namespace kelvo::engine {

Feature feature_aus(const BibEintrag& e) { return Feature{e.bpm, e.keyidx, e.genre, e.familie}; }

MerkmalTabelle baue_merkmal_tabelle(const Bibliothek& bib) {
  MerkmalTabelle f;
  f.idx.reserve(bib.size());
  for (const auto& e : bib) {
    f.idx.try_emplace(e.nkey, feature_aus(e));
    f.nach_titel[e.title_n].emplace_back(e.artist_n, feature_aus(e));
  }
  return f;
}

bool artists_ueberlappen(std::string_view a, std::string_view b) {
  return a.empty() || b.empty() || a == b || a.find(b) != std::string_view::npos ||
         b.find(a) != std::string_view::npos;
}

std::optional<Feature> MerkmalIndex::feature_von(const Bibliothek& bib, const std::string& artist,
                                                 const std::string& title) {
  auto basis = basis_.holen([&] { return baue_merkmal_tabelle(bib); });
  auto zusatz = this->zusatz();
  const std::string an = keys::norm_bibliothek(artist);
  const std::string tn = keys::norm_bibliothek(title);
  const std::string nk = an + "|" + tn;
  if (auto it = basis->idx.find(nk); it != basis->idx.end()) return it->second;
  if (auto it = zusatz->idx.find(nk); it != zusatz->idx.end()) return it->second;
  for (const MerkmalTabelle* i : {basis.get(), zusatz.get()}) {
    auto it = i->nach_titel.find(tn);
    if (it == i->nach_titel.end()) continue;
    for (const auto& [arn, f] : it->second)
      if (artists_ueberlappen(arn, an)) return f;
  }
  return std::nullopt;
}

void MerkmalIndex::hinzu(const std::string& artist, const std::string& title, const Feature& f) {
  const std::string an = keys::norm_bibliothek(artist);
  const std::string tn = keys::norm_bibliothek(title);
  std::lock_guard<std::mutex> l(zusatz_lock_);
  auto neu = std::make_shared<MerkmalTabelle>(*zusatz_);
  auto basis = basis_.vorhanden();
  // A key the library part already holds keeps its first feature.
  if (!basis || !basis->idx.count(an + "|" + tn)) neu->idx.try_emplace(an + "|" + tn, f);
  neu->nach_titel[tn].emplace_back(an, f);
  zusatz_ = std::move(neu);
}

}  // namespace kelvo::engine
