/*
 * Binds the service library's three C entry points at run time and hands them out only after the
 * interface version matches, since calling through a mismatched signature would be undefined.
 */
#include "update/dienst.h"

#include <dlfcn.h>

#include <filesystem>

#include "base/plattform.h"
#include "update/update.h"

namespace kelvo::update {

std::optional<Dienst> lade_dienst(const std::string& datei, std::string& fehler) {
  // RTLD_NOW resolves every function at load, so a missing symbol fails here and not during a
  // later call.
  void* h = dlopen(datei.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* d = dlerror();
    fehler = d ? d : ("nicht ladbar: " + datei);
    return std::nullopt;
  }
  Dienst d{};
  d.version = reinterpret_cast<int (*)()>(dlsym(h, "kelvo_backend_version"));
  d.starten = reinterpret_cast<decltype(d.starten)>(dlsym(h, "kelvo_backend_starten"));
  d.stoppen = reinterpret_cast<void (*)()>(dlsym(h, "kelvo_backend_stoppen"));
  if (!d.version || !d.starten || !d.stoppen) {
    fehler = "Einstiegspunkte fehlen in " + datei;
    return std::nullopt;
  }
  if (d.version() != DIENST_SCHNITTSTELLE) {
    fehler = "falsche Schnittstellenversion in " + datei;
    return std::nullopt;
  }
  return d;
}

std::string mitgelieferter_dienst() {
  return (std::filesystem::path(lieferorte().module) / hauptdatei_name()).string();
}

}  // namespace kelvo::update
