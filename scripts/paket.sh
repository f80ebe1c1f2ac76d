#!/usr/bin/env bash
# Builds the Debian packages kelvo-dovar and kelvo-verdano, checks them
# (lintian without errors, the AppStream metainfo, the desktop entry) and, as
# root, installs them, starts the installed app's service headless and the
# back office from its unit's ExecStart line, and purges both again, checking
# that nothing is left.
#
#   bash scripts/paket.sh [BUILD_FOLDER]
#
# Without a folder the packages are built in build/paket (Release with
# Debian's build flags, no tests; KELVO_VERDANO_URL, when set, is the back
# office's address built into the app); the test command hands over its own
# build folder, so that only cpack and the checks are added. The packages
# land in BUILD_FOLDER/pakete/.
set -euo pipefail
cd "$(dirname "$0")/.."
ORDNER=${1:-build/paket}

if [ ! -f "$ORDNER/CMakeCache.txt" ]; then
  LAUNCHER=()
  if command -v ccache >/dev/null; then
    export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
    LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake -G Ninja -S . -B "$ORDNER" "${LAUNCHER[@]}" -DCMAKE_BUILD_TYPE=Release \
      "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
      "-DCMAKE_C_FLAGS=$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CFLAGS)" \
      "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)" \
      "-DCMAKE_MODULE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)" \
      "-DCMAKE_SHARED_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)" \
      ${KELVO_VERDANO_URL:+"-DKELVO_VERDANO_URL=$KELVO_VERDANO_URL"} \
      -DKELVO_TESTS=OFF -DKELVO_BENCH=OFF >/dev/null
fi
cmake --build "$ORDNER" -j "$(nproc)"
rm -f "$ORDNER"/pakete/*.deb
(cd "$ORDNER" && cpack -G DEB >/dev/null)
DOVAR=$(ls "$ORDNER"/pakete/kelvo-dovar_*.deb)
VERDANO=$(ls "$ORDNER"/pakete/kelvo-verdano_*.deb)
echo "Pakete: $DOVAR $VERDANO"

echo "-- lintian"
# Errors fail the run; warnings are listed (their reasons: README, "Install
# the packages").
LINTIAN_STATUS=0
LINTIAN=$(lintian --fail-on error "$DOVAR" "$VERDANO" 2>&1) || LINTIAN_STATUS=$?
echo "$LINTIAN" | grep -v "running with root privileges" || true
[ "$LINTIAN_STATUS" -eq 0 ] || { echo "FEHLER: lintian meldet Fehler" >&2; exit 1; }

echo "-- AppStream und Desktop-Eintrag"
INHALT=$(mktemp -d)
trap 'rm -rf "$INHALT"' EXIT
dpkg-deb -x "$DOVAR" "$INHALT"
appstreamcli validate --no-net "$INHALT"/usr/share/metainfo/*.metainfo.xml
desktop-file-validate "$INHALT"/usr/share/applications/*.desktop

if [ "$(id -u)" -ne 0 ]; then
  echo "Paket-Installation uebersprungen: nur als root (apt-get install, purge)"
  exit 0
fi

echo "-- Installieren"
# A free port on the loopback address (a connection attempt fails).
freier_port() {
  local p
  for p in $(shuf -i 20000-40000 -n 50); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then echo "$p"; return; fi
  done
  return 1
}
# Waits up to 60 s until 127.0.0.1:$1 accepts connections.
warte_auf_port() {
  local i
  for i in $(seq 600); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  return 1
}
weg() {
  DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq kelvo-dovar kelvo-verdano >/dev/null 2>&1 || true
}
weg
HEIM=$(mktemp -d)
KINDER=()
aufraeumen() {
  local k
  for k in "${KINDER[@]}"; do kill "$k" 2>/dev/null || true; done
  wait 2>/dev/null || true
  weg
  rm -rf "$INHALT" "$HEIM"
}
trap aufraeumen EXIT
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  "$(realpath "$DOVAR")" "$(realpath "$VERDANO")" >/dev/null

fehler() { echo "FEHLER: $*" >&2; exit 1; }
[ "$(command -v kelvo-dovar)" = /usr/bin/kelvo-dovar ] || fehler "kelvo-dovar nicht auf dem PATH"
for f in /usr/lib/kelvo-dovar/kelvo_backend.so /usr/lib/kelvo-dovar/kelvo_ladetest \
         /usr/share/kelvo-dovar/rirovizova_app.html /usr/lib/systemd/user/kelvo-lernlauf.timer \
         /usr/share/icons/hicolor/256x256/apps/kelvo-dovar.png; do
  [ -e "$f" ] || fehler "$f fehlt"
done

echo "-- kelvo-dovar ohne Anzeige"
PORT=$(freier_port)
env -i PATH=/usr/bin:/bin HOME="$HEIM" KELVO_PORT="$PORT" RIROVIZOVA_URL=http://127.0.0.1:9 \
  kelvo-dovar >"$HEIM/app.log" 2>&1 &
KINDER+=($!)
warte_auf_port "$PORT" || { cat "$HEIM/app.log"; fehler "der Dienst der App antwortet nicht"; }
STATUS=$(curl -fsS "http://127.0.0.1:$PORT/status")
echo "/status: $STATUS"
[[ $STATUS == '{"ok":true'* ]] || fehler "/status: $STATUS"
SEITE=$(curl -fsS "http://127.0.0.1:$PORT/")
[[ $SEITE == *"<html"* ]] || fehler "die Seite kommt nicht aus /usr/share"
[ -f "$HEIM/.config/rirovizova/kelvo_spielhistorie.db" ] || fehler "keine Datenbank aus der Vorlage"
kill "${KINDER[-1]}"

echo "-- kelvo-lernlauf"
env -i PATH=/usr/bin:/bin HOME="$HEIM" KELVO_LASTFM_URL=http://127.0.0.1:9 \
  KELVO_MUSICBRAINZ_URL=http://127.0.0.1:9 KELVO_DEEZER_URL=http://127.0.0.1:9 \
  kelvo-lernlauf >/dev/null 2>&1 || true
grep -q "^Lernlauf fertig: " "$HEIM/.config/rirovizova/rirovizova-lernen.log" \
  || fehler "der Lernlauf schrieb kein Protokoll"

echo "-- kelvo-verdano (ExecStart der Unit)"
# Outputs are taken whole before they are searched: grep -q ending early
# would break the writer's pipe under pipefail.
BENUTZER=$(getent passwd verdano || true)
[[ $BENUTZER == *":/var/lib/kelvo-verdano:/usr/sbin/nologin" ]] || fehler "kein Systembenutzer verdano"
[ "$(stat -c '%U:%G %a' /etc/kelvo-verdano/verdano.conf)" = "root:verdano 640" ] \
  || fehler "verdano.conf: $(stat -c '%U:%G %a' /etc/kelvo-verdano/verdano.conf)"
[ "$(stat -c '%U:%G %a' /var/lib/kelvo-verdano)" = "verdano:verdano 750" ] \
  || fehler "/var/lib/kelvo-verdano: $(stat -c '%U:%G %a' /var/lib/kelvo-verdano)"
START=$(sed -n 's/^ExecStart=//p' /usr/lib/systemd/system/kelvo-verdano.service)
VPORT=$(freier_port)
# As the unit runs it: user verdano, in the state folder; only the port moves
# (a running kelvo-verdano.service may hold 8780).
(cd /var/lib/kelvo-verdano && exec runuser -u verdano -- $START --port "$VPORT") >"$HEIM/verdano.log" 2>&1 &
KINDER+=($!)
warte_auf_port "$VPORT" || { cat "$HEIM/verdano.log"; fehler "verdano antwortet nicht"; }
GESUND=$(curl -fsS "http://127.0.0.1:$VPORT/gesund")
echo "/gesund: $GESUND"
[ "$GESUND" = '{"ok":true,"datenbank":"sqlite"}' ] || fehler "/gesund: $GESUND"
echo "geheim-fuer-den-test" | runuser -u verdano -- verdano --conf /etc/kelvo-verdano/verdano.conf \
  dj-anlegen paket "Paket Test" --passwort-stdin >/dev/null
LISTE=$(runuser -u verdano -- verdano --conf /etc/kelvo-verdano/verdano.conf liste)
[[ $LISTE == *paket* ]] || fehler "das Konto fehlt in der Liste"
[ "$(stat -c %U /var/lib/kelvo-verdano/verdano.sqlite)" = verdano ] || fehler "Datenbank gehoert nicht verdano"
kill "${KINDER[-1]}"
wait 2>/dev/null || true
KINDER=()

echo "-- Entfernen (purge)"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq kelvo-dovar kelvo-verdano >/dev/null
for p in kelvo-dovar kelvo-verdano; do
  if dpkg -L "$p" >/dev/null 2>&1; then fehler "$p noch installiert"; fi
done
for f in /usr/lib/kelvo-dovar /usr/share/kelvo-dovar /usr/bin/kelvo-dovar /usr/bin/verdano \
         /var/lib/kelvo-verdano /etc/kelvo-verdano /usr/lib/systemd/system/kelvo-verdano.service; do
  [ ! -e "$f" ] || fehler "$f ist noch da"
done
if getent passwd verdano >/dev/null || getent group verdano >/dev/null; then
  fehler "Benutzer oder Gruppe verdano ist noch da"
fi
if dpkg-statoverride --list /etc/kelvo-verdano/verdano.conf >/dev/null; then
  fehler "dpkg-statoverride fuer verdano.conf ist noch da"
fi
echo "Pakete: installiert, geprueft und restlos entfernt"
