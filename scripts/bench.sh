#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs every one; each prints its
# figures. Pass a benchmark name (bench_djay, ...) to run only that one.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -G Ninja -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DKELVO_TESTS=OFF -DKELVO_BENCH=ON >/dev/null
cmake --build build/bench -j "$(nproc)"
for b in build/bench/bin/bench_*; do
  [ -x "$b" ] || continue
  name=$(basename "$b")
  if [ $# -gt 0 ] && [[ " $* " != *" $name "* ]]; then continue; fi
  echo "== $name"
  "$b"
done
