#!/usr/bin/env bash
# A demo of Kelvo Dovar on a made-up library, without touching anything of a
# real DJ:  bash scripts/demo.sh [--mixxx] [seconds between titles, default 45]
# (--mixxx: the library and the simulated set are Mixxx's instead of djay's)
#
# It installs and builds like scripts/run.sh, then in a temporary folder:
#   - generates a djay-shaped library (3000 titles with tempos, keys and
#     genres, 14 past sets as history, a running set), a small Serato folder
#     and the learned database (demo_daten),
#   - starts the back office verdano on a database in that folder, with a
#     demo account made by its operator command (user name and a fresh
#     password are printed for the setup page),
#   - starts the app with that folder as its home and data folder (the window
#     when there is a display, otherwise the service alone with its address),
#   - plays a simulated set: a new title in djay's history at the interval.
# Every online service points at a closed local port, so nothing leaves the
# machine. Ctrl+C stops everything and deletes the folder.
set -euo pipefail
cd "$(dirname "$0")/.."

QUELLE=()
if [ "${1:-}" = "--mixxx" ]; then
  QUELLE=(--mixxx)
  shift
fi
INTERVALL="${1:-45}"
if ! [[ "$INTERVALL" =~ ^[0-9]+$ ]] || [ "$INTERVALL" -lt 5 ]; then
  echo "Aufruf: bash scripts/demo.sh [--mixxx] [Sekunden zwischen zwei Titeln, mindestens 5]" >&2
  exit 2
fi
PORT="${KELVO_PORT:-8765}"

# KELVO_DEMO_BIN: a folder with the programs already built (for example
# build/dev/bin); installing and building are skipped then.
if [ -n "${KELVO_DEMO_BIN:-}" ]; then
  BIN="$(cd "$KELVO_DEMO_BIN" && pwd)"
else
  bash scripts/deps.sh
  cmake -G Ninja -S . -B build/app -DCMAKE_BUILD_TYPE=Release -DKELVO_TESTS=OFF -DKELVO_BENCH=OFF >/dev/null
  cmake --build build/app --target kelvo-dovar verdano demo_daten
  BIN="$PWD/build/app/bin"
fi

ORDNER="$(mktemp -d "${TMPDIR:-/tmp}/kelvo-demo.XXXXXX")"
HEIM="$ORDNER/home"
mkdir -p "$HEIM"
PIDS=()
aufraeumen() {
  trap - EXIT INT TERM
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$ORDNER"
  echo
  echo "Demo beendet."
}
trap aufraeumen EXIT
trap 'exit 130' INT TERM

if (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null; then
  echo "Port $PORT ist belegt (laeuft Kelvo Dovar schon?). Anderer Port: KELVO_PORT=8766 bash scripts/demo.sh" >&2
  exit 1
fi

"$BIN/demo_daten" anlegen "$HEIM" --titel 3000 "${QUELLE[@]}"

# The back office on its own database in the demo folder, with a demo
# account and a password made for this run. VERDANO_* settings of the
# calling shell do not apply.
PASSWORT="demo-$(od -An -tx1 -N4 /dev/urandom | tr -d ' \n')"
OHNE=(-u VERDANO_CONF)
while IFS= read -r v; do OHNE+=(-u "$v"); done < <(compgen -e | grep '^VERDANO_' || true)
EINSTELLUNGEN=(--datenbank "$ORDNER/verdano.sqlite" --adresse 127.0.0.1)
if ! printf '%s\n' "$PASSWORT" | env "${OHNE[@]}" "$BIN/verdano" dj-anlegen demo Demo-DJ \
    --passwort-stdin "${EINSTELLUNGEN[@]}" >"$ORDNER/verdano.log" 2>&1; then
  echo "Das Demo-Konto laesst sich nicht anlegen:" >&2
  cat "$ORDNER/verdano.log" >&2
  exit 1
fi
# The demo's two bookings, also in the back office's pages and for "Buchungen holen".
if ! env "${OHNE[@]}" "$BIN/verdano" buchungen-importieren demo "$HEIM/demo-buchungen.json" \
    "${EINSTELLUNGEN[@]}" >>"$ORDNER/verdano.log" 2>&1; then
  echo "Die Demo-Buchungen lassen sich nicht anlegen:" >&2
  cat "$ORDNER/verdano.log" >&2
  exit 1
fi
env "${OHNE[@]}" "$BIN/verdano" serve --port 0 "${EINSTELLUNGEN[@]}" >>"$ORDNER/verdano.log" 2>&1 &
PIDS+=($!)
URL=""
for _ in $(seq 1 100); do
  URL="$(sed -n 's/^Verdano auf \(http:[^ ]*\).*/\1/p' "$ORDNER/verdano.log" | head -1)"
  [ -n "$URL" ] && break
  sleep 0.1
done
if [ -z "$URL" ]; then
  echo "Das Back-Office startet nicht:" >&2
  cat "$ORDNER/verdano.log" >&2
  exit 1
fi

# The app in its own home: data folder, configuration and the libraries all
# lie below $HEIM. Settings of the calling shell that point elsewhere go.
env -u KELVO_DB -u RIROVIZOVA_CONF -u DJAY_DB -u SERATO_DIR -u MIXXX_DB -u KELVO_RESSOURCEN -u KELVO_CODE_BEREIT \
  -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME \
  HOME="$HEIM" KELVO_PORT="$PORT" RIROVIZOVA_URL="$URL" LASTFM_KEY="demo-ohne-netz" \
  KELVO_LASTFM_URL="http://127.0.0.1:9" KELVO_MUSICBRAINZ_URL="http://127.0.0.1:9" \
  KELVO_DEEZER_URL="http://127.0.0.1:9" KELVO_AUFFRISCHEN_S=20 \
  "$BIN/kelvo-dovar" &
APP=$!
PIDS+=($APP)

for _ in $(seq 1 300); do
  (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null && break
  kill -0 "$APP" 2>/dev/null || { echo "Die App hat sich beendet." >&2; exit 1; }
  sleep 0.2
done

cat <<EOF

==============================================================
 Kelvo Dovar – Demo
 Seite:        http://127.0.0.1:$PORT/
 Anmeldung:    Benutzername  demo
               Passwort      $PASSWORT
 Danach: "Verlauf hochladen", dann "Fertig" – die Live-Seite
 zeigt den laufenden Titel und was als Nächstes passt.
 Buchungen im Back-Office: $URL/ (gleiche Anmeldung)
 Alle $INTERVALL s startet im simulierten Set ein neuer Titel.
 Beenden: Strg+C
==============================================================

EOF

while kill -0 "$APP" 2>/dev/null; do
  for _ in $(seq 1 "$INTERVALL"); do
    kill -0 "$APP" 2>/dev/null || break 2
    sleep 1
  done
  "$BIN/demo_daten" weiter "$HEIM" || true
done
