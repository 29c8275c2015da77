#!/usr/bin/env bash
# Builds every fuzz target with clang and runs each briefly on its seed corpus.
set -euo pipefail
cd "$(dirname "$0")/../.."
SEGUNDOS=${FUZZ_SEGUNDOS:-15}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)" --target objetivos_fuzz
for objetivo in build-fuzz/tests/fuzz/fuzz_*; do
  nombre=$(basename "$objetivo")
  nombre=${nombre#fuzz_}
  trabajo=$(mktemp -d)
  cp -r "tests/fuzz/semillas/$nombre/." "$trabajo/corpus/" 2>/dev/null || mkdir -p "$trabajo/corpus"
  echo "fuzzing $nombre for ${SEGUNDOS}s"
  if ! "$objetivo" -max_total_time="$SEGUNDOS" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
    -artifact_prefix="$trabajo/" "$trabajo/corpus" >"$trabajo/registro" 2>&1; then
    # The report sits above the dictionary libFuzzer prints last; the input goes to the log as base64.
    grep -v '^"\|# Uses:\|recommended dictionary' "$trabajo/registro" | tail -80
    for a in "$trabajo"/crash-* "$trabajo"/timeout-* "$trabajo"/oom-* "$trabajo"/leak-*; do
      [ -f "$a" ] && echo "input $(basename "$a"): $(base64 -w0 "$a")"
    done
    rm -rf "$trabajo"
    exit 1
  fi
  tail -1 "$trabajo/registro"
  rm -rf "$trabajo"
done
