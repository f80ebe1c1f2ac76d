// The shared state of the local service.
//
// Every piece is an immutable object published whole through an atomic
// shared pointer: a request takes the current object once and keeps working
// on it while a newer one replaces it; no lock is held while serving.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "engine/bibliothek.h"
#include "engine/gedaechtnis.h"

namespace kelvo::service {

template <class T>
class Veroeffentlicht {
 public:
  Veroeffentlicht() : p_(std::make_shared<const T>()) {}
  std::shared_ptr<const T> holen() const { return p_.load(std::memory_order_acquire); }
  void setzen(std::shared_ptr<const T> neu) { p_.store(std::move(neu), std::memory_order_release); }
  void setzen(T neu) { setzen(std::make_shared<const T>(std::move(neu))); }

 private:
  std::atomic<std::shared_ptr<const T>> p_;
};

struct Zustand {
  std::string hier;     // folder of the pages and the logo
  std::string db_pfad;  // the learned database (KELVO_DB)
  int port = 8765;

  Veroeffentlicht<engine::Bibliothek> bib;           // BIB
  Veroeffentlicht<engine::Gedaechtnis> gedaechtnis;  // GESAMT and FOLGT
};

}  // namespace kelvo::service
