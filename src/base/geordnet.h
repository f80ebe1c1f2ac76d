// A map that keeps its keys in first-insertion order.
//
// The transition memory needs both a fast lookup by display key and the order
// in which keys were first met (ties in later lookups are decided by it).
#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kelvo {

template <class V>
class GeordneteMap {
 public:
  using Eintrag = std::pair<std::string, V>;

  // The value under `k`, inserted default-constructed at the end when new.
  V& operator[](const std::string& k) {
    auto it = index_.find(k);
    if (it != index_.end()) return eintraege_[it->second].second;
    index_.emplace(k, eintraege_.size());
    eintraege_.emplace_back(k, V{});
    return eintraege_.back().second;
  }
  const V* finde(const std::string& k) const {
    auto it = index_.find(k);
    return it == index_.end() ? nullptr : &eintraege_[it->second].second;
  }
  bool enthaelt(const std::string& k) const { return index_.count(k) != 0; }
  std::size_t size() const { return eintraege_.size(); }
  bool empty() const { return eintraege_.empty(); }
  auto begin() const { return eintraege_.begin(); }
  auto end() const { return eintraege_.end(); }
  auto begin() { return eintraege_.begin(); }
  auto end() { return eintraege_.end(); }

 private:
  std::vector<Eintrag> eintraege_;
  std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace kelvo
