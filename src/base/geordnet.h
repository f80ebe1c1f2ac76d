// A map that keeps its keys in first-insertion order.
//
// The transition memory needs both a fast lookup by display key and the order
// in which keys were first met (ties in later lookups are decided by it).
//
// Each key is stored once: the entries live in a deque, whose elements never
// move (also not when the map is moved), and the index holds views of their
// keys. A copy builds its own index.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace kelvo {

template <class V>
class GeordneteMap {
 public:
  using Eintrag = std::pair<std::string, V>;

  GeordneteMap() = default;
  GeordneteMap(GeordneteMap&&) noexcept = default;
  GeordneteMap& operator=(GeordneteMap&&) noexcept = default;
  GeordneteMap(const GeordneteMap& o) : eintraege_(o.eintraege_) { indiziere(); }
  GeordneteMap& operator=(const GeordneteMap& o) {
    if (this != &o) {
      GeordneteMap kopie(o);
      *this = std::move(kopie);
    }
    return *this;
  }

  // The value under `k`, inserted default-constructed at the end when new.
  V& operator[](std::string_view k) {
    auto it = index_.find(k);
    if (it != index_.end()) return it->second->second;
    Eintrag& e = eintraege_.emplace_back(std::string(k), V{});
    index_.emplace(e.first, &e);
    return e.second;
  }
  const V* finde(std::string_view k) const {
    auto it = index_.find(k);
    return it == index_.end() ? nullptr : &it->second->second;
  }
  bool enthaelt(std::string_view k) const { return index_.count(k) != 0; }
  std::size_t size() const { return eintraege_.size(); }
  bool empty() const { return eintraege_.empty(); }
  // Keys are not to be changed through these.
  auto begin() const { return eintraege_.begin(); }
  auto end() const { return eintraege_.end(); }
  auto begin() { return eintraege_.begin(); }
  auto end() { return eintraege_.end(); }

 private:
  void indiziere() {
    index_.clear();
    index_.reserve(eintraege_.size());
    for (Eintrag& e : eintraege_) index_.emplace(e.first, &e);
  }

  std::deque<Eintrag> eintraege_;
  std::unordered_map<std::string_view, Eintrag*> index_;
};

}  // namespace kelvo
