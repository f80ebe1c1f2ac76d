#!/usr/bin/env bash
# Installs what is needed, builds, and starts Kelvo Dovar (service and window;
# without a display the service alone, with the address to open).
#
# Without a configured back office (no `url` in the [verdano] section of
# rirovizova.conf, no RIROVIZOVA_URL) a personal back office starts beside the
# app: `verdano serve` on 127.0.0.1:8780 (KELVO_VERDANO_PORT) with its SQLite
# file in the data folder. On its first start it creates the DJ's account and
# prints the login once. It stops when the app ends.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -G Ninja -S . -B build/app -DCMAKE_BUILD_TYPE=Release -DKELVO_TESTS=OFF -DKELVO_BENCH=OFF >/dev/null
cmake --build build/app --target kelvo-dovar verdano
BIN=build/app/bin

ordner=$HOME/.config/rirovizova
conf=${RIROVIZOVA_CONF:-$ordner/rirovizova.conf}
port=${KELVO_VERDANO_PORT:-8780}
eigene_url=http://127.0.0.1:$port

# The `url` key of the [verdano] section (what the app stores after a login).
conf_url=""
if [[ -f $conf ]]; then
  conf_url=$(awk -F'[=:]' '
    /^\[/ { teil = $0; next }
    teil == "[verdano]" && tolower($1) ~ /^[ \t]*url[ \t]*$/ {
      sub(/^[^=:]*[=:][ \t]*/, ""); sub(/[ \t\r]*$/, ""); print; exit }' "$conf")
fi

eigenes=0
if [[ -z ${RIROVIZOVA_URL:-} && ( -z $conf_url || $conf_url == "$eigene_url" ) ]]; then
  eigenes=1
fi

if ((eigenes)); then
  daten=$ordner/verdano
  mkdir -p "$daten"
  chmod 700 "$daten"
  db=$daten/verdano.sqlite
  VERDANO=("$PWD/$BIN/verdano" --datenbank "$db" --adresse 127.0.0.1 --port "$port")
  if ! curl -fsS --max-time 2 "$eigene_url/gesund" >/dev/null 2>&1; then
    "${VERDANO[@]}" serve >>"$daten/verdano.log" 2>&1 &
    verdano_pid=$!
    trap 'kill "$verdano_pid" 2>/dev/null || true' EXIT
    for _ in $(seq 1 100); do
      curl -fsS --max-time 1 "$eigene_url/gesund" >/dev/null 2>&1 && break
      if ! kill -0 "$verdano_pid" 2>/dev/null; then
        echo "Das persoenliche Verdano startet nicht; siehe $daten/verdano.log" >&2
        exit 1
      fi
      sleep 0.1
    done
  fi
  # First start: the DJ's account, its password shown this once.
  if [[ $("${VERDANO[@]}" liste | wc -l) -le 1 ]]; then
    name=$(id -un 2>/dev/null || echo dj)
    ausgabe=$("${VERDANO[@]}" dj-anlegen "$name" "$name")
    passwort=${ausgabe#*: }
    passwort=${passwort%%$'\n'*}
    cat <<EOF

  Dein persoenliches Verdano laeuft auf $eigene_url.
  Melde dich im Setup an mit
      Benutzername: $name
      Passwort:     $passwort
  Das Passwort wird nur jetzt angezeigt. Ein neues setzt:
      $BIN/verdano passwort $name --datenbank "$db"

EOF
  fi
  export RIROVIZOVA_URL=$eigene_url
  "$BIN/kelvo-dovar" "$@"
else
  exec "$BIN/kelvo-dovar" "$@"
fi
