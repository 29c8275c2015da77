#!/usr/bin/env bash
# Builds every fuzz target with clang and runs each briefly on its seed corpus.
set -euo pipefail
cd "$(dirname "$0")/../.."
SEGUNDOS=${FUZZ_SEGUNDOS:-15}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)"
for objetivo in build-fuzz/tests/fuzz/fuzz_*; do
  nombre=$(basename "$objetivo")
  nombre=${nombre#fuzz_}
  trabajo=$(mktemp -d)
  cp -r "tests/fuzz/semillas/$nombre/." "$trabajo/" 2>/dev/null || true
  echo "fuzzing $nombre for ${SEGUNDOS}s"
  "$objetivo" -max_total_time="$SEGUNDOS" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 "$trabajo" 2>&1 | tail -3
  rm -rf "$trabajo"
done
