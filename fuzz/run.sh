#!/usr/bin/env bash
# Builds every fuzz target with clang and runs each for a short, bounded time
# on its corpus under fuzz/corpus/<target>/ (new finds stay in a scratch copy,
# unless KELVO_FUZZ_BEWAHREN=1 merges them back). Prints each target's covered
# edges at the start and the end of its run; fails on a crash and on a target
# that covers too little to see its reader.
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
# Every library is built with coverage instrumentation (KELVO_FUZZ), so a
# target's covered edges number in the hundreds; a target far below that sees
# nothing of the reader it calls, and fails the run.
MIN_KANTEN=${KELVO_FUZZ_MIN_KANTEN:-150}
for z in $ziele; do
  arbeit=build/fuzz/corpus/$z
  mkdir -p "$arbeit"
  [ -d fuzz/corpus/$z ] && cp -r fuzz/corpus/$z/. "$arbeit"/
  echo "-- $z (${SEK}s)"
  protokoll=build/fuzz/$z.log
  if ! build/fuzz/bin/$z -max_total_time="$SEK" -rss_limit_mb=2048 -print_final_stats=0 \
      -artifact_prefix="build/fuzz/$z-" "$arbeit" >"$protokoll" 2>&1; then
    tail -n 30 "$protokoll"
    exit 1
  fi
  anfang=$(sed -n 's/.*INITED cov: \([0-9]*\).*/\1/p' "$protokoll" | head -n 1)
  ende=$(sed -n 's/.*DONE *cov: \([0-9]*\).*/\1/p' "$protokoll" | tail -n 1)
  echo "   Kanten: ${anfang:-?} am Anfang, ${ende:-?} am Ende"
  if [ -z "$ende" ] || [ "$ende" -lt "$MIN_KANTEN" ]; then
    echo "   zu wenige Kanten: ist die Bibliothek nicht instrumentiert?"
    exit 1
  fi
  # KELVO_FUZZ_BEWAHREN=1 keeps what a longer run found: the scratch corpus
  # is merged (minimised) into the one under fuzz/corpus.
  if [ "${KELVO_FUZZ_BEWAHREN:-0}" = 1 ]; then
    mkdir -p fuzz/corpus/$z
    build/fuzz/bin/$z -merge=1 -rss_limit_mb=2048 fuzz/corpus/$z "$arbeit" >/dev/null 2>&1
  fi
done
