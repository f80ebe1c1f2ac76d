#!/usr/bin/env bash
# Installs what is needed, builds, and starts Kelvo Dovar (service and window;
# without a display the service alone, with the address to open).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -G Ninja -S . -B build/app -DCMAKE_BUILD_TYPE=Release -DKELVO_TESTS=OFF -DKELVO_BENCH=OFF >/dev/null
cmake --build build/app --target kelvo-dovar
exec build/app/bin/kelvo-dovar "$@"
