#!/usr/bin/env bash
# Builds every fuzz target with clang and runs each briefly on its seed corpus, as many at once as there are cores.
set -euo pipefail
cd "$(dirname "$0")/../.."
SEGUNDOS=${FUZZ_SEGUNDOS:-15}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)" --target objetivos_fuzz

# One target's run, its report printed whole once it ends; fails with the crashing input as base64.
fuzzear() {
  local objetivo=$1 nombre trabajo
  nombre=$(basename "$objetivo")
  nombre=${nombre#fuzz_}
  trabajo=$(mktemp -d)
  cp -r "tests/fuzz/semillas/$nombre/." "$trabajo/corpus/" 2>/dev/null || mkdir -p "$trabajo/corpus"
  if ! "$objetivo" -max_total_time="$SEGUNDOS" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
    -artifact_prefix="$trabajo/" "$trabajo/corpus" >"$trabajo/registro" 2>&1; then
    echo "fuzzing $nombre for ${SEGUNDOS}s: FAILED"
    # The report sits above the dictionary libFuzzer prints last; the input goes to the log as base64.
    grep -v '^"\|# Uses:\|recommended dictionary' "$trabajo/registro" | tail -80
    for a in "$trabajo"/crash-* "$trabajo"/timeout-* "$trabajo"/oom-* "$trabajo"/leak-*; do
      [ -f "$a" ] && echo "input $(basename "$a"): $(base64 -w0 "$a")"
    done
    rm -rf "$trabajo"
    return 1
  fi
  echo "fuzzing $nombre for ${SEGUNDOS}s: $(tail -1 "$trabajo/registro")"
  rm -rf "$trabajo"
}

# Each run leaves a mark when it fails: a status read back from `wait -n` could be one that nobody waited for.
marcas=$(mktemp -d)
trap 'rm -rf "$marcas"' EXIT
for objetivo in build-fuzz/tests/fuzz/fuzz_*; do
  while (($(jobs -rp | wc -l) >= $(nproc))); do wait -n || true; done
  { fuzzear "$objetivo" || touch "$marcas/$(basename "$objetivo")"; } &
done
wait
if compgen -G "$marcas/*" >/dev/null; then
  echo "fuzz targets that failed: $(ls "$marcas")"
  exit 1
fi
