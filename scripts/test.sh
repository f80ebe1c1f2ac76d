#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: the suite, the
# Debian packages (built from the suite's build and checked; installed,
# started and purged again when run as root), the same suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, the concurrency tests
# under ThreadSanitizer, and a short run of every fuzz target. Idempotent;
# run as root or with sudo rights.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
JOBS=$(nproc)
START=$SECONDS

# ccache (when installed) keeps compiled objects between runs; paths are
# taken relative to the checkout so another clone hits the same entries.
LAUNCHER=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
  LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
konfiguriere() {  # <folder> <cmake options...>
  local ordner=$1
  shift
  cmake -G Ninja -S . -B "$ordner" "${LAUNCHER[@]}" "$@" >/dev/null
}
zeit() { echo "   ($(((SECONDS - START) / 60)) min bisher)"; }

echo "== Schichten"
bash scripts/schichten.sh

echo "== Format"
bash scripts/format.sh --pruefen

echo "== Suite"
konfiguriere build/test -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O1 -DKELVO_BENCH=ON
cmake --build build/test -j "$JOBS"
(cd build/test && ctest --output-on-failure -j "$JOBS")
zeit

echo "== Pakete"
# From the suite's build: cpack, lintian, and (as root) install, start, purge.
bash scripts/paket.sh build/test
zeit

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
konfiguriere build/asan -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" \
  -DKELVO_SANITIZE=address,undefined -DKELVO_BENCH=OFF
cmake --build build/asan -j "$JOBS"
(cd build/asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$JOBS" -LE "browser|fenster")
zeit

echo "== ThreadSanitizer (concurrency tests)"
konfiguriere build/tsan -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" \
  -DKELVO_SANITIZE=thread -DKELVO_BENCH=OFF
cmake --build build/tsan -j "$JOBS" --target engine_stress_test backend kelvo_backend kelvo_ressourcen kelvo_ladetest
(cd build/tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/../../tests/tsan.supp" ctest --output-on-failure -L concurrency)
zeit

echo "== Fuzz"
bash fuzz/run.sh
zeit
