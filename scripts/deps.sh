#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
# Idempotent: only missing packages are installed. Run as root (or with sudo).
set -euo pipefail

PAKETE=(
  cmake ninja-build g++ clang libclang-rt-14-dev clang-format pkg-config
  libsqlite3-dev sqlite3 libicu-dev nlohmann-json3-dev libcpp-httplib-dev
  libcurl4-openssl-dev libssl-dev libzip-dev libfftw3-dev libtag1-dev
  libwebkit2gtk-4.1-dev libgtk-3-dev ffmpeg
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool libx11-dev imagemagick chromium ca-certificates curl ccache
  libsodium-dev libpq-dev postgresql
  dpkg-dev file lintian appstream desktop-file-utils adduser
)

fehlend=()
for p in "${PAKETE[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    fehlend+=("$p")
  fi
done

# Node.js and npm (browser tests only): a machine may carry them from
# another source already, which Debian's packages would conflict with.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  fehlend+=(nodejs npm)
fi

if ((${#fehlend[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  echo "Installiere: ${fehlend[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${fehlend[@]}"
fi
