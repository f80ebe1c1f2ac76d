#!/usr/bin/env bash
# The layer check on a copy of the tree: it passes as the tree is, and fails
# on each planted fault with a line that names it.
set -euo pipefail
quelle=${1:-$(dirname "$0")/..}
baum=$(mktemp -d)
trap 'rm -rf "$baum"' EXIT
mkdir -p "$baum/tests" "$baum/scripts"
cp -r "$quelle/src" "$baum/src"
cp -r "$quelle/tests/support" "$baum/tests/support"
cp "$quelle/scripts/schichten.sh" "$baum/scripts/"
mkdir -p "$baum/tools"
cp "$quelle/tools/CMakeLists.txt" "$baum/tools/"

fehlgeschlagen=0
pruefe() {  # <case> <expected text> <file> <line to add>
  local fall=$1 erwartet=$2 datei=$3 zeile=$4
  mkdir -p "$(dirname "$baum/$datei")"
  touch "$baum/$datei"
  cp "$baum/$datei" "$baum/$datei.orig"
  printf '%s\n' "$zeile" >>"$baum/$datei"
  local aus
  if aus=$(bash "$baum/scripts/schichten.sh" "$baum" 2>&1); then
    echo "FEHLER: $fall: die Pruefung ging durch"
    fehlgeschlagen=1
  elif [[ $aus != *"$erwartet"* ]]; then
    echo "FEHLER: $fall: erwartet \"$erwartet\", bekam: $aus"
    fehlgeschlagen=1
  else
    echo "ok: $fall"
  fi
  mv "$baum/$datei.orig" "$baum/$datei"
}

if ! bash "$baum/scripts/schichten.sh" "$baum" >/dev/null; then
  echo "FEHLER: der unveraenderte Baum faellt durch"
  exit 1
fi
pruefe "Einbindung nach oben" "bindet engine/, das ueber keys/ liegt" \
  src/keys/schluessel.cc '#include "engine/motor.h"'
pruefe "relative Einbindung" "bindet relativ ein" \
  src/engine/motor.cc '#include "../base/json.h"'
pruefe "Projekt-Header mit <>" "mit <> ein" \
  src/engine/motor.cc '#include <base/json.h>'
pruefe "DJ-Programme untereinander" "ein anderes DJ-Programm" \
  src/serato/live.cc '#include "djay/bridge.h"'
pruefe "DJ-Programme untereinander, die andere Richtung" "ein anderes DJ-Programm" \
  src/djay/bridge.cc '#include "mixxx/verlauf.h"'
pruefe "Back office aus der App" "das neben der App steht" \
  src/service/routen.cc '#include "verdano/server.h"'
pruefe "Verknuepfung nach oben" "linkt kelvo_service aus service/" \
  src/engine/CMakeLists.txt 'target_link_libraries(kelvo_engine PRIVATE kelvo_service)'
pruefe "Verknuepfung zwischen DJ-Programmen" "linkt kelvo_djay aus djay/, ein anderes DJ-Programm" \
  src/mixxx/CMakeLists.txt 'kelvo_test(mixxx_extra SOURCES x.cc DEPS kelvo_djay)'
pruefe "Testhilfe liest mit dem Leser" "tests/support bindet djay/ ein" \
  tests/support/djay_schreiber.cc '#include "djay/bridge.h"'
pruefe "Testhilfe linkt den Leser" "linkt kelvo_serato aus serato/" \
  tests/support/CMakeLists.txt 'target_link_libraries(kelvo_serato_schreiber PRIVATE kelvo_serato)'
pruefe "ein ausgeliefertes Programm linkt die Testhilfe" "linkt kelvo_djay_schreiber aus tests/support" \
  tools/CMakeLists.txt 'kelvo_tool(neu SOURCES neu.cc DEPS kelvo_djay_schreiber kelvo_base)'
# A new DJ program's folder takes its place beside the others by its
# programm.h alone.
mkdir -p "$baum/src/neudeck"
printf '%s\n' '#pragma once' '#include "konfig/programm.h"' \
  'namespace kelvo::neudeck { konfig::DjProgramm programm(); }' >"$baum/src/neudeck/programm.h"
if bash "$baum/scripts/schichten.sh" "$baum" >/dev/null; then
  echo "ok: ein neues DJ-Programm steht ohne weitere Zeile in seiner Schicht"
else
  echo "FEHLER: ein neues DJ-Programm faellt durch"
  fehlgeschlagen=1
fi
pruefe "das neue DJ-Programm liest ein anderes" "ein anderes DJ-Programm" \
  src/neudeck/programm.h '#include "serato/crates.h"'
pruefe "Ordner ohne Schicht" "steht in keiner Schicht" \
  src/neu/x.h '#pragma once'
exit $fehlgeschlagen
