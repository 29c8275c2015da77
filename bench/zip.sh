#!/usr/bin/env bash
# extract_zip against `unzip -q` on the same archive, in the same run: a mix of large deflated files,
# large stored ones and many small files, unpacked into fresh folders on the same disk.
#   bench/zip.sh [build-dir]       (MB=1024 by default; MB=128 for a quick run; VECES=3 runs each)
set -euo pipefail
RAIZ=$(cd "$(dirname "$0")/.." && pwd)
CLI=${CLI:-${1:-$RAIZ/build}/bench/bench_zip}
MB=${MB:-1024}
VECES=${VECES:-3}
DIR=$(mktemp -d /tmp/velquora-bench-zip-XXXXXX)
trap 'rm -rf "$DIR"' EXIT

ahora() { date +%s.%N; }
restar() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", a - b }'; }
cociente() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
menor() { printf '%s\n' "$@" | sort -g | head -1; }

# Game-like content: system libraries (they deflate about as well as game files), already-compressed
# media stored as they are, and small text files.
datos() { # file MiB
  for _ in $(seq 1 200); do
    find /usr/lib/x86_64-linux-gnu -maxdepth 1 -name '*.so*' -type f -exec cat {} + 2>/dev/null
  done | head -c $(($2 << 20)) >"$1" || true
}
mkdir -p "$DIR/fuente/bin" "$DIR/fuente/media" "$DIR/fuente/texto"
GRANDES=$((MB * 6 / 10 / 64))
for i in $(seq 1 "$GRANDES"); do datos "$DIR/fuente/bin/parte$i.so" 64; done
head -c $((MB * 3 / 10 << 20)) /dev/urandom >"$DIR/fuente/media/video.bin"
for i in $(seq 1 4000); do head -c $(((MB << 20) / 10 / 4000)) "$DIR/fuente/bin/parte1.so" >"$DIR/fuente/texto/t$i.txt"; done
(cd "$DIR/fuente" && zip -q -r -n .bin "$DIR/juego.zip" .)
tamano=$(du -sm "$DIR/fuente" | cut -f1)
rm -rf "$DIR/fuente"

base=() nuestro=()
for _ in $(seq "$VECES"); do
  rm -rf "$DIR/u" "$DIR/v"
  sync
  t0=$(ahora)
  unzip -q "$DIR/juego.zip" -d "$DIR/u"
  t1=$(ahora)
  base+=("$(restar "$t1" "$t0")")
  rm -rf "$DIR/u"
  sync
  salida=$("$CLI" "$DIR/juego.zip" "$DIR/v")
  nuestro+=("$(echo "$salida" | sed -n 's/.*"segundos":\([0-9.e+-]*\).*/\1/p')")
done
b=$(menor "${base[@]}")
n=$(menor "${nuestro[@]}")
echo "extract_zip ${tamano} MiB unpacked ($(du -m "$DIR/juego.zip" | cut -f1) MiB archive): unzip -q ${b}s, ours ${n}s, rate ratio $(cociente "$b" "$n") (goal >= 0.9)"
