#!/usr/bin/env bash
# Builds every fuzz target with clang and runs each for a short, bounded time
# on its corpus under fuzz/corpus/<target>/ (new finds stay in a scratch copy).
set -euo pipefail
cd "$(dirname "$0")/.."
SEK=${KELVO_FUZZ_SEKUNDEN:-15}
LAUNCHER=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
  LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
CC=clang CXX=clang++ cmake -G Ninja -S . -B build/fuzz "${LAUNCHER[@]}" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKELVO_FUZZ=ON -DKELVO_TESTS=OFF -DKELVO_BENCH=OFF -DKELVO_SANITIZE=address,undefined >/dev/null
ziele=$(cmake --build build/fuzz --target help | sed -n 's/^\(fuzz_[a-z0-9_]*\):.*/\1/p')
[ -n "$ziele" ] || { echo "keine Fuzz-Ziele"; exit 0; }
cmake --build build/fuzz -j "$(nproc)" --target $ziele
for z in $ziele; do
  arbeit=build/fuzz/corpus/$z
  mkdir -p "$arbeit"
  [ -d fuzz/corpus/$z ] && cp -r fuzz/corpus/$z/. "$arbeit"/
  echo "-- $z (${SEK}s)"
  build/fuzz/bin/$z -max_total_time="$SEK" -rss_limit_mb=2048 -print_final_stats=0 "$arbeit" 2>&1 | tail -n 2
done
