#!/usr/bin/env bash
# The live screen share of a 1920x1080 monitor showing the test game's moving frames, at 720p30 and 1080p60,
# against `ffmpeg -f x11grab -vf scale=-2:H -c:v mjpeg` at the same rate for the same time, on an X server of
# its own: frames per second, bytes per frame (how close the qualities are), CPU (user+sys of each process
# over its run, as % of one core; the X server's share is in neither) and, for ours, capture-to-send latency.
#   bench/compartir.sh [build-dir]      (SEGUNDOS=20 by default)
set -euo pipefail
RAIZ=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$RAIZ/build}
SEGUNDOS=${SEGUNDOS:-20}
exec xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
  set -euo pipefail
  BUILD=$0 SEGUNDOS=$1
  D=$(mktemp -d "${XDG_RUNTIME_DIR:-$HOME}/velquora-bench-compartir-XXXXXX"); trap "kill \$JUEGO 2>/dev/null; rm -rf \"\$D\"" EXIT
  mkfifo "$D/entrada"
  # The game covers the screen and lives while its input stays open.
  ("$BUILD/juego_cuadros" 1920 1080 --fps 60 <"$D/entrada" >"$D/juego.txt") &
  JUEGO=$!
  exec 3>"$D/entrada"
  for _ in $(seq 100); do [ -s "$D/juego.txt" ] && break; sleep 0.1; done

  segundos_de() { awk "{ split(\$0, a, /[ms]/); print a[1] * 60 + a[2] }"; }
  printf "%-9s %-7s %9s %9s %9s %9s %9s %9s %9s %9s\n" perfil quien fps kB/cuadro "CPU %" "ratio fps" "ratio CPU" "p50 ms" "p95 ms" "CPU/cuadro"
  # JPEG quality 78 and 80 sit near ffmpeg MJPEG qscale 4 and 3 by bytes per frame on this pattern.
  for perfil in "720 30 4" "1080 60 3"; do
    set -- $perfil; H=$1 R=$2 Q=$3
    tiempos=$( (ffmpeg -v error -y -f x11grab -framerate "$R" -video_size 1920x1080 -i "$DISPLAY" -t "$SEGUNDOS" \
      -vf "scale=-2:$H" -c:v mjpeg -q:v "$Q" -progress "$D/progreso.txt" -f mjpeg "$D/ffmpeg.mjpeg"; times) | tail -1)
    cpu_f=$(awk -v u="$(echo "$tiempos" | cut -d" " -f1 | segundos_de)" -v s="$(echo "$tiempos" | cut -d" " -f2 | segundos_de)" \
      "BEGIN { printf \"%.2f\", u + s }")
    cuadros_f=$(sed -n "s/^frame=//p" "$D/progreso.txt" | tail -1)
    bytes_f=$(stat -c %s "$D/ffmpeg.mjpeg")

    salida=$("$BUILD/bench/bench_compartir" "$DISPLAY" "$SEGUNDOS" "$H" "$R")
    dato() { echo "$salida" | sed -n "s/.*\"$1\":\([^,}]*\).*/\1/p"; }
    [ "$(dato fin)" = true ] || echo "  (our share did not end cleanly)"
    awk -v p="${H}p$R" -v s="$SEGUNDOS" -v cf="$cpu_f" -v nf="$cuadros_f" -v bf="$bytes_f" \
        -v co="$(dato cpu_s)" -v no="$(dato cuadros)" -v bo="$(dato bytes)" -v po="$(dato pared_s)" \
        -v l50="$(dato lat_p50_ms)" -v l95="$(dato lat_p95_ms)" "BEGIN {
      fpsf = nf / s; fpso = no / s; cpuf = 100 * cf / s; cpuo = 100 * co / po
      printf \"%-9s %-7s %9.1f %9.1f %9.1f %9s %9s %9s %9s %8.1fms\n\", p, \"ffmpeg\", fpsf, bf / nf / 1024, cpuf, \"\", \"\", \"-\", \"-\", 1000 * cf / nf
      printf \"%-9s %-7s %9.1f %9.1f %9.1f %9.2f %9.2f %9.1f %9.1f %8.1fms\n\", p, \"ours\", fpso, bo / no / 1024, cpuo, fpso / fpsf, cpuo / cpuf, l50, l95, 1000 * co / no
    }"
  done
  exec 3>&-
  wait "$JUEGO" || true
  echo "load average: $(cut -d" " -f1-3 /proc/loadavg) on $(nproc) cores"
' "$BUILD" "$SEGUNDOS"
