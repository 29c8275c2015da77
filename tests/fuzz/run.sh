#!/usr/bin/env bash
# Builds every fuzz target with clang and runs each briefly on its seed corpus.
set -euo pipefail
cd "$(dirname "$0")/../.."
SEGUNDOS=${FUZZ_SEGUNDOS:-15}
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
  -DVELQUORA_SHELL=OFF -DVELQUORA_PRUEBAS=OFF -DVELQUORA_BENCH=OFF -DVELQUORA_FUZZ=ON -DVELQUORA_SANITIZAR=ON >/dev/null
cmake --build build-fuzz -j"$(nproc)"
for objetivo in build-fuzz/tests/fuzz/fuzz_*; do
  nombre=$(basename "$objetivo")
  nombre=${nombre#fuzz_}
  trabajo=$(mktemp -d)
  cp -r "tests/fuzz/semillas/$nombre/." "$trabajo/" 2>/dev/null || true
  echo "fuzzing $nombre for ${SEGUNDOS}s"
  "$objetivo" -max_total_time="$SEGUNDOS" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 "$trabajo" 2>&1 | tail -3
  rm -rf "$trabajo"
done
