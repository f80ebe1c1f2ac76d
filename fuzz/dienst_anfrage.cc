// Fuzz target: what a client sends the local service before any route runs —
// the request head and the query parameters of its target — and the error
// texts made fit for the page.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "service/parameter.h"
#include "service/routen.h"
#include "service/server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  int status = 0;
  if (auto k = kelvo::service::lies_kopf(text, status)) {
    (void)k->feld("host");
    const auto p = kelvo::service::Parameter::aus_ziel(k->ziel);
    (void)p.genre_wahl();
    (void)p.id();
    (void)p.liste("region");
    (void)p.text("artist");
  } else if (status != 400 && status != 431) {
    __builtin_trap();
  }
  (void)kelvo::service::ohne_pfade(text);
  return 0;
}
