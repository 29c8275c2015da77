#!/usr/bin/env bash
# unir_tramos against `ffmpeg -f concat -c copy` on the same segments, in the same run: the replay
# buffer's seven 5-second segments (H.264 at 8 Mbit/s and 60 fps, AAC at 160 kbit/s), joined into
# fresh files on the same disk.
#   bench/tramos.sh [build-dir]      (TAMANO=1920x1080 by default; VECES=5 runs each)
set -euo pipefail
RAIZ=$(cd "$(dirname "$0")/.." && pwd)
CLI=${CLI:-${1:-$RAIZ/build}/bench/bench_tramos}
TAMANO=${TAMANO:-1920x1080}
VECES=${VECES:-5}
DIR=$(mktemp -d /tmp/velquora-bench-tramos-XXXXXX)
trap 'rm -rf "$DIR"' EXIT

ahora() { date +%s.%N; }
restar() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", a - b }'; }
cociente() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
menor() { printf '%s\n' "$@" | sort -g | head -1; }

tramos=()
for i in $(seq 0 6); do
  ffmpeg -v error -y -f lavfi -i "testsrc2=size=$TAMANO:rate=60" -f lavfi -i "sine=frequency=440:sample_rate=48000" \
    -ss "$((i * 5))" -t 5 -c:v libx264 -preset veryfast -b:v 8M -pix_fmt yuv420p -c:a aac -b:a 160k -ac 2 \
    "$DIR/t$i.mp4"
  tramos+=("$DIR/t$i.mp4")
  echo "file '$DIR/t$i.mp4'" >>"$DIR/lista.txt"
done

base=() nuestro=()
for _ in $(seq "$VECES"); do
  rm -f "$DIR/a.mp4" "$DIR/b.mp4"
  sync
  t0=$(ahora)
  ffmpeg -v error -y -f concat -safe 0 -i "$DIR/lista.txt" -c copy "$DIR/a.mp4"
  t1=$(ahora)
  base+=("$(restar "$t1" "$t0")")
  sync
  salida=$("$CLI" "$DIR/b.mp4" "${tramos[@]}")
  nuestro+=("$(echo "$salida" | sed -n 's/.*"segundos":\([0-9.e+-]*\).*/\1/p')")
done
b=$(menor "${base[@]}")
n=$(menor "${nuestro[@]}")
echo "unir_tramos 7 x 5 s at $TAMANO ($(du -m "$DIR/b.mp4" | cut -f1) MiB): ffmpeg concat copy ${b}s, ours ${n}s, time ratio $(cociente "$n" "$b") (goal <= 1.5)"
