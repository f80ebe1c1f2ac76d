// The narrow C entry points of the service library (kelvo_backend.so): the
// only symbols it exports, so a host can load any bundle's service through
// them and check the interface version first.
#include <cstdio>
#include <mutex>

#include "service/backend.h"

namespace {
constexpr int SCHNITTSTELLE = 1;

// The service of the running start. A stop holds the lock for its whole
// call, so the service cannot end under it; a start takes its service out
// again before the service ends.
std::mutex laufend_m;
kelvo::service::Backend* laufend = nullptr;

struct Angemeldet {
  explicit Angemeldet(kelvo::service::Backend& b) {
    std::lock_guard<std::mutex> l(laufend_m);
    laufend = &b;
  }
  ~Angemeldet() {
    std::lock_guard<std::mutex> l(laufend_m);
    laufend = nullptr;
  }
  Angemeldet(const Angemeldet&) = delete;
  Angemeldet& operator=(const Angemeldet&) = delete;
};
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
    // From here a stop reaches this start, also while it is still loading.
    const Angemeldet angemeldet(b);
    b.lade();
    b.serve();
    return 0;
  } catch (const std::exception& e) {
    if (fehler && fehler_len > 0)
      std::snprintf(fehler, static_cast<std::size_t>(fehler_len), "%s", e.what());
    return 1;
  }
}

extern "C" __attribute__((visibility("default"))) void kelvo_backend_stoppen(void) {
  std::lock_guard<std::mutex> l(laufend_m);
  if (laufend) laufend->stoppe();
}
