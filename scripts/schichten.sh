#!/usr/bin/env bash
# Checks that the folders of src/ depend downward only, in the order
# ARCHITECTURE.md explains:
# - a file includes headers of its own folder and of the folders before it,
#   never of a folder after it; project headers only as "folder/name.h" (no
#   relative "../x.h", no <folder/name.h>);
# - the DJ-program folders stand beside each other: none includes another;
# - the back office stands beside the app: no other folder includes it;
# - the libraries a folder's CMakeLists.txt links follow the same rule;
# - tests/support (the writers of the programs' files, fakes and process
#   helpers) uses only the lowest folders, never the readers or anything
#   above them, and no shipped program (tools/) links it.
# Usage: schichten.sh [tree] (default: this checkout).
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

# "programme" stands for the DJ programs' reader folders: every folder whose
# programm.h describes a DJ program (konfig::DjProgramm programm()). They
# form one layer and stand beside each other.
SCHICHTEN_MIT_PROGRAMMEN=(base store keys verdano konfig programme engine quellen online tags gigs energy sync update lernlauf service app)
# Folders that stand beside the app: they use the folders before them, but
# no other folder of src/ includes them (the back office).
ABSEITS=(verdano)
PROGRAMME=()
for f in src/*/programm.h; do
  [[ -f $f ]] && grep -q 'konfig::DjProgramm programm()' "$f" && PROGRAMME+=("$(basename "$(dirname "$f")")")
done
SCHICHTEN=()
for s in "${SCHICHTEN_MIT_PROGRAMMEN[@]}"; do
  if [[ $s == programme ]]; then SCHICHTEN+=("${PROGRAMME[@]}"); else SCHICHTEN+=("$s"); fi
done
# What tests/support may use.
UNTERBAU=(base store keys konfig)

declare -A rang
for i in "${!SCHICHTEN[@]}"; do rang[${SCHICHTEN[$i]}]=$i; done
# Every program folder has the rank of the first one.
for p in "${PROGRAMME[@]}"; do rang[$p]=${rang[${PROGRAMME[0]}]}; done
ist_in() {  # <word> <list...>
  local w=$1
  shift
  [[ " $* " == *" $w "* ]]
}

fehler=0
melde() {
  echo "schichten: $*" >&2
  fehler=1
}

# Whether folder $1 may use folder $2.
erlaubt() {
  local von=$1 ziel=$2
  [[ $ziel == "$von" ]] && return 0
  [[ -z ${rang[$ziel]+x} ]] && return 0
  if ist_in "$ziel" "${ABSEITS[@]}"; then return 1; fi
  if ist_in "$von" "${PROGRAMME[@]}" && ist_in "$ziel" "${PROGRAMME[@]}"; then return 1; fi
  ((rang[$ziel] <= rang[$von]))
}
warum() {  # <from> <to>
  local von=$1 ziel=$2
  if ist_in "$ziel" "${ABSEITS[@]}"; then
    echo "$ziel/, das neben der App steht"
  elif ist_in "$von" "${PROGRAMME[@]}" && ist_in "$ziel" "${PROGRAMME[@]}"; then
    echo "$ziel/, ein anderes DJ-Programm (sie stehen nebeneinander)"
  else
    echo "$ziel/, das ueber $von/ liegt"
  fi
}

ordnernamen="$(printf '%s|' "${SCHICHTEN[@]}")"
ordnernamen=${ordnernamen%|}

# Includes of project headers in every file of a folder: "ordner/x.h" is the
# one form; relative and angle-bracket forms are refused everywhere.
pruefe_einbindungen() {  # <folder> <name for the rule>
  local ordner=$1 name=$2
  while IFS=: read -r datei zeile text; do
    if [[ $text =~ \#[[:space:]]*include[[:space:]]*\"\.\.?/ ]]; then
      melde "$datei:$zeile bindet relativ ein ($text); Projekt-Header als \"ordner/name.h\""
      continue
    fi
    if [[ $text =~ \#[[:space:]]*include[[:space:]]*\<($ordnernamen)/ ]]; then
      melde "$datei:$zeile bindet einen Projekt-Header mit <> ein; als \"${BASH_REMATCH[1]}/...\""
      continue
    fi
    if [[ $text =~ \#[[:space:]]*include[[:space:]]*\"([a-z_]+)/ ]]; then
      local ziel=${BASH_REMATCH[1]}
      if [[ $name == support ]]; then
        if [[ -n ${rang[$ziel]+x} ]] && ! ist_in "$ziel" "${UNTERBAU[@]}"; then
          melde "$datei:$zeile: tests/support bindet $ziel/ ein (erlaubt: ${UNTERBAU[*]})"
        fi
      elif ! erlaubt "$name" "$ziel"; then
        melde "$datei:$zeile bindet $(warum "$name" "$ziel") ein"
      fi
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include' "$ordner" || true)
}

for ordner in src/*/; do
  ordner=${ordner%/}
  name=${ordner#src/}
  if [[ -z ${rang[$name]+x} ]]; then
    melde "$ordner steht in keiner Schicht (scripts/schichten.sh)"
    continue
  fi
  pruefe_einbindungen "$ordner" "$name"
done
[[ -d tests/support ]] && pruefe_einbindungen tests/support support

# Link edges: the project's libraries each CMakeLists.txt defines, then every
# library its targets link, by the folder that defines it.
declare -A bib_ordner
while read -r bib ordner; do bib_ordner[$bib]=$ordner; done < <(
  for f in src/*/CMakeLists.txt tests/support/CMakeLists.txt; do
    [[ -f $f ]] || continue
    o=$(dirname "$f")
    o=${o#src/}
    [[ $o == tests/support ]] && o=support
    perl -0ne 'while (/\b(?:kelvo_library|add_library)\(\s*([A-Za-z0-9_]+)/g) { print "$1 '"$o"'\n" }' "$f"
  done)
for f in src/*/CMakeLists.txt tests/support/CMakeLists.txt; do
  [[ -f $f ]] || continue
  von=$(dirname "$f")
  von=${von#src/}
  [[ $von == tests/support ]] && von=support
  # Every (target, linked library) of kelvo_library, kelvo_test and
  # target_link_libraries.
  while read -r ziel bib; do
    [[ -z ${bib_ordner[$bib]+x} ]] && continue
    nach=${bib_ordner[$bib]}
    if [[ $von == support ]]; then
      if [[ $nach != support ]] && ! ist_in "$nach" "${UNTERBAU[@]}"; then
        melde "$f: $ziel linkt $bib aus $nach/ (tests/support darf nur ${UNTERBAU[*]})"
      fi
    elif [[ $nach != support ]] && ! erlaubt "$von" "$nach"; then
      melde "$f: $ziel linkt $bib aus $(warum "$von" "$nach")"
    fi
  done < <(perl -0ne '
      s/#[^\n]*//g;
      while (/\b(kelvo_library|kelvo_test|target_link_libraries)\(([^)]*)\)/g) {
        my ($art, $inhalt) = ($1, $2);
        my @w = split /\s+/, $inhalt; shift @w while @w && $w[0] eq "";
        my $ziel = shift @w;
        my $deps = $art eq "target_link_libraries";
        for my $x (@w) {
          if ($x =~ /^(SOURCES|LABELS|TIMEOUT|FIXTURES)$/) { $deps = 0; next }
          if ($x eq "DEPS") { $deps = 1; next }
          next if $x =~ /^(PUBLIC|PRIVATE|INTERFACE)$/;
          print "$ziel $x\n" if $deps;
        }
      }' "$f")
done

# The programs under tools/ are the shipped ones: none links a library of
# tests/support (the demo generator lives beside the tests).
if [[ -f tools/CMakeLists.txt ]]; then
  while read -r ziel bib; do
    if [[ ${bib_ordner[$bib]:-} == support ]]; then
      melde "tools/CMakeLists.txt: $ziel linkt $bib aus tests/support"
    fi
  done < <(perl -0ne '
      s/#[^\n]*//g;
      while (/\b(kelvo_tool|target_link_libraries)\(([^)]*)\)/g) {
        my @w = split /\s+/, $2; shift @w while @w && $w[0] eq "";
        my $ziel = shift @w;
        print "$ziel $_\n" for grep { !/^(SOURCES|DEPS|PUBLIC|PRIVATE|INTERFACE)$/ } @w;
      }' tools/CMakeLists.txt)
fi

if ((fehler)); then exit 1; fi
echo "schichten: alle Einbindungen und Verknuepfungen zeigen nach unten (${SCHICHTEN[*]}; nebeneinander: ${PROGRAMME[*]})"
