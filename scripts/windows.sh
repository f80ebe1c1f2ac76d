#!/usr/bin/env bash
# The Windows edition's tools and libraries (work in progress: the
# dependencies so far; the edition itself follows).
#
#   bash scripts/windows.sh abhaengigkeiten
#
# Installs the cross compiler (mingw-w64, POSIX threads) and Wine from
# Debian, then cross-builds the libraries the Windows edition needs into
# $KELVO_WIN_CACHE (default ~/.cache/kelvo-windows), each in a folder named
# after its Debian version, so a second run costs nothing. Sources come from
# Debian only: installed source trees (googletest), Debian's headers
# (nlohmann-json), and source packages fetched through a private source list
# in the cache (the machine's own apt configuration is left alone).
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."

CACHE=${KELVO_WIN_CACHE:-$HOME/.cache/kelvo-windows}
ZIEL=x86_64-w64-mingw32
START=$SECONDS

installiere() {
  local fehlend=()
  for p in g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine wine64 libz-mingw-w64-dev \
    dpkg-dev tcl googletest nlohmann-json3-dev; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || fehlend+=("$p")
  done
  if ((${#fehlend[@]})); then
    echo "windows: installiere ${fehlend[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${fehlend[@]}"
  fi
}

version() { dpkg-query -W -f='${Version}' "$1"; }

# apt-get with the cache's own source list (deb-src lines for the archives
# the machine's binary packages come from).
QUELLEN_APT=(-o "Dir::Etc::SourceList=$CACHE/apt/sources.list" -o Dir::Etc::SourceParts=/nonexistent
  -o "Dir::State::Lists=$CACHE/apt/lists" -o "Dir::Cache=$CACHE/apt/cache" -o APT::Sandbox::User=root)
quellen_liste() {
  mkdir -p "$CACHE/apt/lists/partial" "$CACHE/apt/cache/archives/partial"
  local liste=$CACHE/apt/sources.list.neu
  : >"$liste"
  # deb822 files (Types/URIs/Suites/Components/Signed-By) and one-line lists.
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -f $f ]] || continue
    awk -v RS= '/Types:[^\n]*deb/ {
        uris = ""; suites = ""; comps = ""; key = ""
        n = split($0, z, "\n")
        for (i = 1; i <= n; i++) {
          if (z[i] ~ /^URIs:/) uris = substr(z[i], 6)
          if (z[i] ~ /^Suites:/) suites = substr(z[i], 8)
          if (z[i] ~ /^Components:/) comps = substr(z[i], 12)
          if (z[i] ~ /^Signed-By:/) key = substr(z[i], 11)
        }
        gsub(/^ +| +$/, "", uris); gsub(/^ +| +$/, "", key)
        ns = split(suites, s, " ")
        for (j = 1; j <= ns; j++)
          printf "deb-src%s %s %s%s\n", (key != "" ? " [signed-by=" key "]" : ""), uris, s[j], comps
      }' "$f" >>"$liste"
  done
  if [[ -f /etc/apt/sources.list ]]; then
    sed -n 's/^deb \(.*\)$/deb-src \1/p' /etc/apt/sources.list >>"$liste"
  fi
  if ! cmp -s "$liste" "$CACHE/apt/sources.list" 2>/dev/null; then
    mv "$liste" "$CACHE/apt/sources.list"
    apt-get "${QUELLEN_APT[@]}" update -qq
  else
    rm -f "$liste"
  fi
}

# The source tree of a Debian source package at its candidate version,
# unpacked under $CACHE/quellen; prints its folder.
quelle() {  # <source package>
  local paket=$1 version
  version=$(apt-cache "${QUELLEN_APT[@]}" showsrc "$paket" | sed -n 's/^Version: //p' | sort -V | tail -1)
  local ordner=$CACHE/quellen/$paket-$version
  if [[ ! -d $ordner ]]; then
    mkdir -p "$CACHE/quellen"
    local arbeit
    arbeit=$(mktemp -d "$CACHE/quellen.XXXXXX")
    # apt checks the files against the signed index; dpkg-source's own look
    # for a signature on the .dsc (without Debian's developer keys) only warns.
    (cd "$arbeit" && apt-get "${QUELLEN_APT[@]}" source -qq --download-only "$paket=$version" >/dev/null &&
      dpkg-source -x ./*.dsc baum >/dev/null 2>&1)
    mv "$arbeit/baum" "$ordner"
    rm -rf "$arbeit"
  fi
  echo "$ordner"
}

# Runs `baue` into $CACHE/<name>-<version> unless that folder is complete.
einmal() {  # <name> <version> <function>
  local name=$1 version=$2 baue=$3
  local ordner=$CACHE/$name-$version
  if [[ -f $ordner/.fertig ]]; then
    echo "windows: $name $version (aus dem Zwischenspeicher)"
    return
  fi
  echo "windows: baue $name $version"
  rm -rf "$ordner"
  mkdir -p "$ordner"
  "$baue" "$ordner"
  touch "$ordner/.fertig"
}

baue_googletest() {  # <prefix>
  cmake -G Ninja -S /usr/src/googletest -B "$1/bau" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$1" >/dev/null
  cmake --build "$1/bau" --target install >/dev/null
  rm -rf "$1/bau"
}

baue_nlohmann() {  # <prefix>
  mkdir -p "$1/include"
  cp -r /usr/include/nlohmann "$1/include/"
}

# SQLite: its amalgamation made from Debian's source on this machine (tclsh),
# then compiled for Windows with the options the project relies on (URI
# file names).
SQLITE_QUELLE=""
baue_sqlite() {  # <prefix>
  local bau=$1/bau
  cp -r "$SQLITE_QUELLE" "$bau"
  (cd "$bau" && ./configure >/dev/null && make sqlite3.c >/dev/null)
  mkdir -p "$1/include" "$1/lib"
  cp "$bau/sqlite3.h" "$bau/sqlite3ext.h" "$1/include/"
  $ZIEL-gcc-posix -O2 -DSQLITE_USE_URI=1 -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_FTS5 \
    -c "$bau/sqlite3.c" -o "$bau/sqlite3.o"
  $ZIEL-ar rcs "$1/lib/libsqlite3.a" "$bau/sqlite3.o"
  rm -rf "$bau"
}

abhaengigkeiten() {
  installiere
  mkdir -p "$CACHE"
  quellen_liste
  einmal googletest "$(version googletest)" baue_googletest
  einmal nlohmann-json "$(version nlohmann-json3-dev)" baue_nlohmann
  SQLITE_QUELLE=$(quelle sqlite3)
  einmal sqlite "${SQLITE_QUELLE##*/sqlite3-}" baue_sqlite
  echo "windows: Abhaengigkeiten in $CACHE ($((SECONDS - START)) s)"
}

case "${1:-}" in
  abhaengigkeiten) abhaengigkeiten ;;
  *)
    echo "Aufruf: bash scripts/windows.sh abhaengigkeiten" >&2
    exit 2
    ;;
esac
