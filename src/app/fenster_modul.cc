/*
 * Loads the window module at run time, keeps the address of its C entry point and forwards the
 * window options through it.
 */
#include <dlfcn.h>

#include <filesystem>

#include "app/fenster.h"
#include "base/plattform.h"

namespace kelvo::app {
namespace {

using ZeigeFn = int (*)(const char*, const char*, int, int, int, int);
// Stays null until loading succeeds; zeige_fenster calls it unchecked.
ZeigeFn zeige_fn = nullptr;

}  // namespace

bool lade_fenstermodul(std::string& fehler) {
  const auto pfad = std::filesystem::path(lieferorte().module) / "libkelvo_fenster_gtk.so";
  // RTLD_NOW resolves functions at once, so an unusable library fails here with a message, not
  // later in use.
  void* h = dlopen(pfad.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* d = dlerror();
    fehler = d ? d : "unbekannter Ladefehler";
    return false;
  }
  zeige_fn = reinterpret_cast<ZeigeFn>(dlsym(h, "kelvo_fenster_zeigen"));
  if (!zeige_fn) {
    fehler = "kelvo_fenster_zeigen fehlt im Fenstermodul";
    return false;
  }
  return true;
}

FensterErgebnis zeige_fenster(const FensterOptionen& o) {
  int rc = zeige_fn(o.titel.c_str(), o.url.c_str(), o.breite, o.hoehe, o.min_breite, o.min_hoehe);
  return rc == 2 ? FensterErgebnis::keine_anzeige : FensterErgebnis::geschlossen;
}

}  // namespace kelvo::app
