#!/usr/bin/env bash
# Runs the engine benchmark against an earlier version of the service: builds
# the `backend` of revision REV (default: the last one before the live-path
# speed work) in release mode in build/vorher, then runs bench_engine with
# --vorher, which prints both versions' figures side by side and compares
# their answers of /jetzt, /fuer and /suche byte for byte.
#
#   bash scripts/bench_vorher.sh [REV] [requests per client]
set -euo pipefail
cd "$(dirname "$0")/.."
rev=${1:-b6e7c9c}
anfragen=${2:-200}
bash scripts/deps.sh
quelle=build/vorher/quelle
rm -rf "$quelle"
mkdir -p "$quelle"
git archive "$rev" | tar -x -C "$quelle"
cmake -G Ninja -S "$quelle" -B build/vorher/bau -DCMAKE_BUILD_TYPE=Release -DKELVO_TESTS=OFF >/dev/null
cmake --build build/vorher/bau -j "$(nproc)" --target backend kelvo_ressourcen
cmake -G Ninja -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DKELVO_TESTS=OFF -DKELVO_BENCH=ON >/dev/null
cmake --build build/bench -j "$(nproc)" --target bench_engine
build/bench/bin/bench_engine "$anfragen" --vorher "$PWD/build/vorher/bau/bin"
