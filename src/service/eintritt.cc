// The narrow C entry points of the service library (kelvo_backend.so): the
// only symbols it exports, so a host can load any bundle's service through
// them and check the interface version first.
#include <atomic>
#include <cstdio>

#include "service/backend.h"

namespace {
constexpr int SCHNITTSTELLE = 1;
std::atomic<kelvo::service::Backend*> laufend{nullptr};
}  // namespace

extern "C" __attribute__((visibility("default"))) int kelvo_backend_version(void) {
  return SCHNITTSTELLE;
}

extern "C" __attribute__((visibility("default"))) int kelvo_backend_starten(
    int port, int eigenes_programm, const char* hier, char* fehler, int fehler_len) {
  try {
    kelvo::service::BackendOptionen o;
    o.port = port;
    o.eigenes_programm = eigenes_programm != 0;
    if (hier) o.hier = hier;
    kelvo::service::Backend b(o);
    b.lade();
    laufend.store(&b);
    try {
      b.serve();
    } catch (...) {
      laufend.store(nullptr);
      throw;
    }
    laufend.store(nullptr);
    return 0;
  } catch (const std::exception& e) {
    if (fehler && fehler_len > 0)
      std::snprintf(fehler, static_cast<std::size_t>(fehler_len), "%s", e.what());
    return 1;
  }
}

extern "C" __attribute__((visibility("default"))) void kelvo_backend_stoppen(void) {
  if (auto* b = laufend.load()) b->stoppe();
}
