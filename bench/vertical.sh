#!/usr/bin/env bash
# A vertical export of a whole 1920x1080 clip per framing (the launcher's pipeline with Debian's ffmpeg)
# against the same encode command line run by hand on the same clip, in the same run. The action
# framing's analysis pass is reported apart and left out of its ratio.
#   bench/vertical.sh [build-dir]      (SEGUNDOS=60 of clip by default; VECES=3 runs each; ENCUADRES to
#                                      time some framings only)
set -euo pipefail
RAIZ=$(cd "$(dirname "$0")/.." && pwd)
CLI=${CLI:-${1:-$RAIZ/build}/bench/bench_vertical}
SEGUNDOS=${SEGUNDOS:-60}
VECES=${VECES:-3}
DIR=$(mktemp -d /tmp/velquora-bench-vertical-XXXXXX)
trap 'rm -rf "$DIR"' EXIT

ahora() { date +%s.%N; }
restar() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a - b }'; }
cociente() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
menor() { printf '%s\n' "$@" | sort -g | head -1; }

# Motion on the right half, so the action framing has somewhere to go.
ffmpeg -v error -y -f lavfi -i "testsrc2=size=1920x1080:rate=60,drawbox=x=1500:y=200:w=300:h=600:c=white:t=fill:enable='lt(mod(t,1),0.5)'" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000" -t "$SEGUNDOS" -c:v libx264 -preset veryfast -b:v 8M \
  -pix_fmt yuv420p -c:a aac -b:a 160k -ac 2 "$DIR/clip.mp4"

# The encode's arguments as the export ran them, writing beside the copied crop script instead of into
# the export's own (removed) folder.
a_mano() {
  local argumentos t0 t1
  mapfile -d '' argumentos <"$DIR/copia/argumentos"
  argumentos[-1]="$DIR/copia/mano.mp4"
  t0=$(ahora)
  # In a session of its own like the export's runs: with the scheduler's autogroups a new session gets its
  # own share of the processors, which on a busy machine alone would tilt the ratio.
  (cd "$DIR/copia" && setsid --wait ffmpeg "${argumentos[@]}" >/dev/null)
  t1=$(ahora)
  restar "$t1" "$t0"
}

for encuadre in ${ENCUADRES:-centro completo accion}; do
  rm -rf "$DIR/copia"
  mano=() nuestro=() analisis=()
  # The first run of each pair is our export (the hand run needs its arguments), so the hand run goes
  # first from the second run on: neither side always meets a warm or a cold cache.
  for vez in $(seq "$VECES"); do
    if [ "$vez" -gt 1 ]; then mano+=("$(a_mano)"); fi
    rm -rf "$DIR/capturas" && mkdir -p "$DIR/copia"
    salida=$("$CLI" "$DIR/capturas" "$DIR/clip.mp4" "$encuadre" "$DIR/copia")
    s=$(echo "$salida" | jq -r .segundos)
    a=$(echo "$salida" | jq -r .analisis)
    nuestro+=("$(restar "$s" "$a")")
    analisis+=("$a")
    if [ "$vez" -eq 1 ]; then mano+=("$(a_mano)"); fi
  done
  m=$(menor "${mano[@]}")
  n=$(menor "${nuestro[@]}")
  linea="vertical $encuadre, ${SEGUNDOS} s of 1920x1080: ffmpeg by hand ${m}s, export ${n}s, time ratio $(cociente "$n" "$m") (goal <= 1.05)"
  [ "$encuadre" = accion ] && linea+="; analysis pass $(menor "${analisis[@]}")s apart"
  echo "$linea"
done
