// The window seam: a native web-view window with a script bridge.
//
// The window layer is a module of its own, loaded at run time, so a machine
// without the web-view library still gets a clear hint instead of a loader
// error. One implementation per platform (fenster_gtk.cc on Linux: GTK 3 with
// WebKitGTK 4.1).
//
// Script bridge: pages call `window.kelvo.waehleOrdner()` (resources/bridge.js),
// which resolves to the chosen folder's path or null when the DJ cancels.
#pragma once

#include <string>

namespace kelvo::app {

struct FensterOptionen {
  std::string titel = "Kelvo Dovar";
  std::string url = "http://127.0.0.1:8765/";
  int breite = 460, hoehe = 760;
  int min_breite = 380, min_hoehe = 560;
};

enum class FensterErgebnis { geschlossen, keine_anzeige };

// Loads the window module. Returns false and a message naming the missing
// library when it cannot be loaded.
bool lade_fenstermodul(std::string& fehler);
// Shows the window and runs its event loop on the calling (main) thread
// until the DJ closes it. Requires lade_fenstermodul() to have succeeded.
FensterErgebnis zeige_fenster(const FensterOptionen& o);

}  // namespace kelvo::app

// The module's C entry point (fenster_gtk.cc): returns 0 when the window was
// closed, 2 when there is no display to open it on.
extern "C" int kelvo_fenster_zeigen(const char* titel, const char* url, int breite, int hoehe,
                                    int min_breite, int min_hoehe);
