// A shared pointer that threads read and replace at the same time.
//
// Published state is an immutable object behind one of these: readers copy
// the pointer and keep the object; a writer replaces the pointer in one step.
// The mutex guards only the copy or swap of the pointer itself (a few
// nanoseconds) and is never held while anybody works with the object; the
// replaced object is released outside it. (libstdc++ 12 implements
// std::atomic<std::shared_ptr> with a lock that ThreadSanitizer cannot see,
// so this plain form keeps the concurrency tests checkable.)
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

namespace kelvo {

template <class T>
class GeteilterZeiger {
 public:
  GeteilterZeiger() = default;
  explicit GeteilterZeiger(std::shared_ptr<T> p) : p_(std::move(p)) {}

  std::shared_ptr<T> load(std::memory_order = std::memory_order_seq_cst) const {
    std::lock_guard<std::mutex> l(mu_);
    return p_;
  }
  void store(std::shared_ptr<T> neu, std::memory_order = std::memory_order_seq_cst) {
    {
      std::lock_guard<std::mutex> l(mu_);
      p_.swap(neu);
    }
    // `neu` now holds the replaced object; it is released here, unlocked.
  }

 private:
  mutable std::mutex mu_;
  std::shared_ptr<T> p_;
};

}  // namespace kelvo
