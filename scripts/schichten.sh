#!/usr/bin/env bash
# Checks that the folders of src/ depend downward only: a file in a folder may
# include headers of its own folder and of the folders listed before it, never
# of a folder listed after it. The order is the one ARCHITECTURE.md explains.
set -euo pipefail
cd "$(dirname "$0")/.."

SCHICHTEN=(base store keys verdano konfig djay serato mixxx engine quellen online tags gigs energy sync update lernlauf service app)
# Folders that stand beside the app: they use the folders before them, but
# no other folder of src/ includes them (the back office).
ABSEITS=(verdano)

declare -A rang
for i in "${!SCHICHTEN[@]}"; do rang[${SCHICHTEN[$i]}]=$i; done

fehler=0
for ordner in src/*/; do
  ordner=${ordner%/}
  name=${ordner#src/}
  if [[ -z ${rang[$name]+x} ]]; then
    echo "schichten: $ordner steht in keiner Schicht (scripts/schichten.sh)" >&2
    fehler=1
    continue
  fi
  while IFS=: read -r datei zeile ziel; do
    if [[ $ziel != "$name" && " ${ABSEITS[*]} " == *" $ziel "* ]]; then
      echo "schichten: $datei:$zeile bindet $ziel/ ein, das neben der App steht" >&2
      fehler=1
    elif [[ -n ${rang[$ziel]+x} ]] && ((rang[$ziel] > rang[$name])); then
      echo "schichten: $datei:$zeile bindet $ziel/ ein, das ueber $name/ liegt" >&2
      fehler=1
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z_]+/' -r "$ordner" \
             | sed -E 's/^([^:]+):([0-9]+):.*#[[:space:]]*include[[:space:]]*"([a-z_]+)\/.*/\1:\2:\3/')
done
if ((fehler)); then exit 1; fi
echo "schichten: alle Einbindungen zeigen nach unten (${SCHICHTEN[*]})"
