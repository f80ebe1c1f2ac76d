/*
 * Looks up tempo, key, genre and family for a title by its normalised names. The base index is
 * built once from the library and refers to it by entry number; titles learned later go into a
 * separate table that is copied, extended and swapped. A lookup tries the exact key in both parts
 * before it compares artists under the same title, so an exact match wins over an overlap.
 */
#include "engine/merkmal.h"

#include "keys/schluessel.h"

namespace kelvo::engine {

Feature feature_aus(const BibEintrag& e) { return Feature{e.bpm, e.keyidx, e.genre, e.familie}; }

MerkmalBasis baue_merkmal_basis(std::shared_ptr<const Bibliothek> bib) {
  MerkmalBasis b;
  b.bib = bib ? std::move(bib) : std::make_shared<const Bibliothek>();
  const Bibliothek& l = *b.bib;
  const auto n = static_cast<std::uint32_t>(l.size());
  b.idx.reserve(n);
  // Count the entries per title, give each title its range, then fill the
  // ranges in library order.
  for (std::uint32_t i = 0; i < n; ++i) {
    // try_emplace leaves an existing key alone, so of two entries with one key the first keeps its
    // number.
    b.idx.try_emplace(l[i].nkey, i);
    ++b.nach_titel[l[i].title_n()].second;
  }
  // Running sums turn counts into starts: counts 2, 1, 3 give starts 0, 2, 3. The count is then
  // reset to serve as the fill position below, and ends at its old value.
  std::uint32_t pos = 0;
  for (auto& [t, r] : b.nach_titel) {
    r.first = pos;
    pos += r.second;
    r.second = 0;
  }
  b.folge.resize(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    auto& r = b.nach_titel.find(l[i].title_n())->second;
    b.folge[r.first + r.second++] = i;
  }
  return b;
}

bool artists_ueberlappen(std::string_view a, std::string_view b) {
  return a.empty() || b.empty() || a == b || a.find(b) != std::string_view::npos ||
         b.find(a) != std::string_view::npos;
}

std::optional<Feature> MerkmalIndex::feature_von(const std::shared_ptr<const Bibliothek>& bib,
                                                 const std::string& artist,
                                                 const std::string& title) {
  auto basis = basis_.holen([&] { return baue_merkmal_basis(bib); });
  auto zusatz = this->zusatz();
  const std::string an = keys::norm_bibliothek(artist);
  const std::string tn = keys::norm_bibliothek(title);
  const std::string nk = an + "|" + tn;
  const Bibliothek& l = *basis->bib;
  if (auto it = basis->idx.find(nk); it != basis->idx.end()) return feature_aus(l[it->second]);
  if (auto it = zusatz->idx.find(nk); it != zusatz->idx.end()) return it->second;
  if (auto it = basis->nach_titel.find(tn); it != basis->nach_titel.end()) {
    const auto [start, anzahl] = it->second;
    for (std::uint32_t k = start; k < start + anzahl; ++k)
      if (artists_ueberlappen(l[basis->folge[k]].artist_n(), an))
        return feature_aus(l[basis->folge[k]]);
  }
  if (auto it = zusatz->nach_titel.find(tn); it != zusatz->nach_titel.end())
    for (const auto& [arn, f] : it->second)
      if (artists_ueberlappen(arn, an)) return f;
  return std::nullopt;
}

void MerkmalIndex::hinzu(const std::string& artist, const std::string& title, const Feature& f) {
  const std::string an = keys::norm_bibliothek(artist);
  const std::string tn = keys::norm_bibliothek(title);
  std::lock_guard<std::mutex> l(zusatz_lock_);
  // Readers may still hold the old table, so the change goes into a copy that replaces it when
  // complete.
  auto neu = std::make_shared<MerkmalTabelle>(*zusatz_);
  auto basis = basis_.vorhanden();
  // A key the library part already holds keeps its first feature.
  const std::string nk = an + "|" + tn;
  if (!basis || !basis->idx.count(nk)) neu->idx.try_emplace(nk, f);
  neu->nach_titel[tn].emplace_back(an, f);
  zusatz_ = std::move(neu);
}

}  // namespace kelvo::engine
