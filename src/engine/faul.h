// A lazily built cache shared by the request threads.
//
// The first caller that finds it empty builds it without holding any lock;
// two callers arriving together may both build, and the later build stays.
// Dropping the reference (verwerfen) makes the next caller build afresh,
// while a caller that still holds the old object finishes with it.
#pragma once

#include "base/geteilt.h"
#include <atomic>
#include <memory>
#include <utility>

namespace kelvo::engine {

template <class T>
class Faul {
 public:
  // The cached object, built with `bauen()` (returning a T) when missing.
  // Whatever `bauen` raises reaches the caller and nothing is cached.
  template <class F>
  std::shared_ptr<const T> holen(F&& bauen) {
    if (auto p = p_.load(std::memory_order_acquire)) return p;
    auto neu = std::make_shared<const T>(std::forward<F>(bauen)());
    p_.store(neu, std::memory_order_release);
    return neu;
  }
  // The cached object or null, without building.
  std::shared_ptr<const T> vorhanden() const { return p_.load(std::memory_order_acquire); }
  void setzen(std::shared_ptr<const T> p) { p_.store(std::move(p), std::memory_order_release); }
  void verwerfen() { p_.store(nullptr, std::memory_order_release); }

 private:
  GeteilterZeiger<const T> p_;
};

}  // namespace kelvo::engine
