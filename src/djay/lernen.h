// The nightly check of djay's memory: has djay's history grown since the
// last check?
//
// The learning run (tools/lernlauf.cc) runs it first through `bridge
// --lernen`. The counts of the previous check are kept in a small text file
// in the data folder, so that the line tells what is new; the live page's
// learning status shows that line (engine::lernstand looks for "GELERNT" and
// "Nichts Neues").
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "keys/gedaechtnis.h"

namespace kelvo::djay {

// The size of a transition memory.
struct GedaechtnisStand {
  long spiele = 0;         // plays (sum of `gesamt`)
  long uebergaenge = 0;    // transitions (sum of every follower count)
  long titel = 0;          // titles played (`gesamt` entries)
  long mit_anschluss = 0;  // titles with a known follower (`folgt` entries)
  bool operator==(const GedaechtnisStand&) const = default;
};

// The size of `g`. Pure.
GedaechtnisStand stand_von(const keys::Gedaechtnis& g);

// The stand kept in `datei` ("spiele uebergaenge titel mit_anschluss"), or
// none when the file is missing or does not hold four numbers. Never raises.
std::optional<GedaechtnisStand> lies_stand(const std::string& datei);

// The line of one check:
//   "GELERNT (djay): <n> neue Titelspiele, <m> neue Uebergaenge - Gedaechtnis:
//    <titel> Titel, <mit_anschluss> mit bekanntem Anschluss" when the memory
//    differs from `vorher` (or there is none), the differences never below 0;
//   "Nichts Neues (djay) - Gedaechtnis: <titel> Titel, <mit_anschluss> mit
//    bekanntem Anschluss" when it is the same. Pure.
std::string lernzeile(const std::optional<GedaechtnisStand>& vorher, const GedaechtnisStand& jetzt);

// The check: reads djay's memory from `djay_db`, prints the line of
// lernzeile to `aus` and keeps the new stand in `stand_datei` (through a
// temporary file and a rename). Without a djay database at `djay_db` it
// prints "Nichts Neues (djay): keine djay-Bibliothek gefunden" and keeps the
// old stand. Returns 0, or 1 after printing "Fehler: <text>" to `fehler`
// when the stand cannot be written. One thread.
int gedaechtnis_pruefen(const std::string& djay_db, const std::string& stand_datei,
                        std::ostream& aus, std::ostream& fehler);

}  // namespace kelvo::djay
