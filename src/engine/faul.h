// A lazily built cache shared by the request threads.
//
// The first caller that finds it empty builds it without holding any lock;
// callers arriving meanwhile wait for that build instead of building again
// (so a warm-up and an early request share one build). What the build raises
// reaches every waiting caller, and nothing is cached. Dropping the reference
// (verwerfen) or setting a new object makes the next caller build afresh; a
// build that started before is then handed to its waiters but not kept, and
// a caller that still holds the old object finishes with it.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <utility>
#include "base/geteilt.h"

namespace kelvo::engine {

template <class T>
class Faul {
 public:
  // The cached object, built with `bauen()` (returning a T) when missing.
  // Whatever `bauen` raises reaches the caller and nothing is cached.
  template <class F>
  std::shared_ptr<const T> holen(F&& bauen) {
    if (auto p = p_.load(std::memory_order_acquire)) return p;
    std::promise<std::shared_ptr<const T>> versprechen;
    std::shared_future<std::shared_ptr<const T>> laufend;
    std::uint64_t generation = 0;
    {
      std::lock_guard l(m_);
      if (auto p = p_.load(std::memory_order_acquire)) return p;
      if (laufend_.valid()) {
        laufend = laufend_;
      } else {
        laufend_ = versprechen.get_future().share();
        generation = generation_;
      }
    }
    // Another caller builds: wait for its object (or its error).
    if (laufend.valid()) return laufend.get();
    try {
      auto neu = std::make_shared<const T>(std::forward<F>(bauen)());
      {
        std::lock_guard l(m_);
        if (generation == generation_) {
          p_.store(neu, std::memory_order_release);
          laufend_ = {};
        }
      }
      versprechen.set_value(neu);
      return neu;
    } catch (...) {
      {
        std::lock_guard l(m_);
        if (generation == generation_) laufend_ = {};
      }
      versprechen.set_exception(std::current_exception());
      throw;
    }
  }
  // The cached object or null, without building.
  std::shared_ptr<const T> vorhanden() const { return p_.load(std::memory_order_acquire); }
  void setzen(std::shared_ptr<const T> p) {
    std::lock_guard l(m_);
    ++generation_;
    laufend_ = {};
    p_.store(std::move(p), std::memory_order_release);
  }
  void verwerfen() { setzen(nullptr); }

 private:
  GeteilterZeiger<const T> p_;
  std::mutex m_;
  std::shared_future<std::shared_ptr<const T>> laufend_;  // the build in progress
  std::uint64_t generation_ = 0;                          // grows with every setzen
};

}  // namespace kelvo::engine
