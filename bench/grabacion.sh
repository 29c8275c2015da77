#!/usr/bin/env bash
# The replay buffer at 1920x1080 and 60 fps on the test game's window, against
# `ffmpeg -f x11grab -framerate 60 -c:v libx264 -preset veryfast -b:v 8M` of the same screen for the same
# time, on an X server of its own: CPU (user+sys, and the cores that makes), frames the encoder left out
# and numbers missing from what was captured, the longest gap between frames at a segment switch; then the
# time from a save request to the joined clip, against `ffmpeg -f concat -c copy` of the same segments.
# With PulseAudio installed (SONIDO=0 to leave it out) a sound server of its own plays a tone for the "game",
# and ours records its sound as the buffer does; the server's own CPU is reported apart.
#   bench/grabacion.sh [build-dir]      (SEGUNDOS=60 by default)
set -euo pipefail
RAIZ=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$RAIZ/build}
SEGUNDOS=${SEGUNDOS:-60}
export SONIDO=${SONIDO:-1}
exec xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
  set -euo pipefail
  BUILD=$0 SEGUNDOS=$1
  D=$(mktemp -d "${XDG_RUNTIME_DIR:-$HOME}/velquora-bench-grabacion-XXXXXX"); JUEGO=
  trap "kill \"\$JUEGO\" 2>/dev/null || true; rm -rf \"\$D\"" EXIT
  mkfifo "$D/entrada"
  # The game lives while its input stays open.
  ("$BUILD/juego_cuadros" 1920 1080 --fps 60 <"$D/entrada" >"$D/juego.txt") &
  JUEGO=$!
  exec 3>"$D/entrada"
  for _ in $(seq 100); do [ -s "$D/juego.txt" ] && break; sleep 0.1; done
  ID=$(head -1 "$D/juego.txt")

  # The sound of the game: a tone played over and over on a sound server of the bench alone.
  SONADOR=
  if [ "$SONIDO" = 1 ] && command -v pulseaudio >/dev/null && command -v pacat >/dev/null; then
    mkdir -p "$D/pulse/run" "$D/pulse/home"
    printf "%s\n" "load-module module-native-protocol-unix auth-anonymous=1 socket=$D/pulse/run/native" \
      "load-module module-null-sink sink_name=salida rate=48000" "set-default-sink salida" >"$D/pulse/servidor.pa"
    HOME="$D/pulse/home" XDG_RUNTIME_DIR="$D/pulse/run" pulseaudio -n --daemonize=no --exit-idle-time=-1 \
      --use-pid-file=no --disable-shm=yes -F "$D/pulse/servidor.pa" >/dev/null 2>&1 &
    SERVIDOR=$!
    export PULSE_SERVER="unix:$D/pulse/run/native"
    for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
    ffmpeg -v error -y -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 10 -ac 2 -f s16le "$D/tono.raw"
    (while :; do pacat --raw --format=s16le --rate=48000 --channels=2 "$D/tono.raw"; done) &
    SONADOR=$!
    ticks() { awk "{ print \$14 + \$15 }" "/proc/$SERVIDOR/stat"; }
  fi

  # ffmpeg: its user and system time, as its own subshell reports its children.
  segundos_de() { awk "{ split(\$0, a, /[ms]/); print a[1] * 60 + a[2] }"; }
  tiempos=$( (ffmpeg -v error -y -f x11grab -framerate 60 -video_size 1920x1080 -i "$DISPLAY" -t "$SEGUNDOS" \
    -c:v libx264 -preset veryfast -b:v 8M -g 120 -pix_fmt yuv420p -progress "$D/progreso.txt" "$D/ffmpeg.mp4"; times) | tail -1)
  cpu_ffmpeg=$(awk -v u="$(echo "$tiempos" | cut -d" " -f1 | segundos_de)" -v s="$(echo "$tiempos" | cut -d" " -f2 | segundos_de)" \
    "BEGIN { printf \"%.2f\", u + s }")

  # Frames ffmpeg repeated to keep 60 fps cost it almost nothing to encode: counted apart.
  dup_ffmpeg=$(sed -n "s/^dup_frames=//p" "$D/progreso.txt" | tail -1)
  drop_ffmpeg=$(sed -n "s/^drop_frames=//p" "$D/progreso.txt" | tail -1)
  cuadros_ffmpeg=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets -of csv=p=0 "$D/ffmpeg.mp4")

  [ -n "$SONADOR" ] && servidor0=$(ticks)
  salida=$("$BUILD/bench/bench_grabacion" "$DISPLAY" "$ID" "$SEGUNDOS" "$D/nuestro" $SONADOR)
  [ -n "$SONADOR" ] && servidor1=$(ticks) && kill "$SONADOR" "$SERVIDOR" 2>/dev/null
  dato() { echo "$salida" | sed -n "s/.*\"$1\":\([^,}]*\).*/\1/p"; }

  : >"$D/lista.txt"
  [ "$(dato guardado)" = true ] || echo "  the save failed: no join to compare"
  for t in "$D"/nuestro/guardados/*.mp4; do echo "file '\''$t'\''" >>"$D/lista.txt"; done
  mejor=
  for _ in 1 2 3; do
    rm -f "$D/concat.mp4"; sync
    a=$(date +%s.%N)
    ffmpeg -v error -y -f concat -safe 0 -i "$D/lista.txt" -c copy "$D/concat.mp4"
    b=$(date +%s.%N)
    s=$(awk -v a="$a" -v b="$b" "BEGIN { printf \"%.4f\", b - a }")
    if [ -z "$mejor" ] || awk -v s="$s" -v m="$mejor" "BEGIN { exit !(s < m) }"; then mejor=$s; fi
  done
  exec 3>&-
  wait "$JUEGO" || true
  omitidos=$(sed -n "s/^omitidos //p" "$D/juego.txt")

  cpu_nuestro=$(dato cpu_s); pared=$(dato pared_s)
  echo "replay buffer 1920x1080 60 fps, ${SEGUNDOS} s ($(nproc) cores here):"
  echo "  CPU: ffmpeg x11grab+libx264 ${cpu_ffmpeg}s ($(awk -v c="$cpu_ffmpeg" -v s="$SEGUNDOS" "BEGIN { printf \"%.2f\", c / s }") cores)," \
       "ours ${cpu_nuestro}s ($(awk -v c="$cpu_nuestro" -v s="$pared" "BEGIN { printf \"%.2f\", c / s }") cores)," \
       "ratio $(awk -v a="$cpu_nuestro" -v b="$cpu_ffmpeg" "BEGIN { printf \"%.3f\", a / b }") (goal <= 1.1)"
  codificados=$(( $(dato cuadros) - $(dato descartados) ))
  if [ -n "$SONADOR" ]; then
    echo "  with the game'\''s sound recorded; the sound server meanwhile (apart, not in ours):" \
         "$(awk -v a="$servidor0" -v b="$servidor1" -v h="$(getconf CLK_TCK)" "BEGIN { printf \"%.2f\", (b - a) / h }")s"
  else
    echo "  without sound (no PulseAudio, or SONIDO=0)"
  fi
  echo "  frames encoded: ffmpeg ${cuadros_ffmpeg}, ours ${codificados}; CPU per frame encoded: ffmpeg" \
       "$(awk -v c="$cpu_ffmpeg" -v n="$cuadros_ffmpeg" "BEGIN { printf \"%.1f\", 1000 * c / n }") ms," \
       "ours $(awk -v c="$cpu_nuestro" -v n="$codificados" "BEGIN { printf \"%.1f\", 1000 * c / n }") ms"
  echo "  ffmpeg repeated ${dup_ffmpeg:-?} frames and dropped ${drop_ffmpeg:-?} to hold 60 fps"
  echo "  frames captured $(dato cuadros), left out by the encoder $(dato descartados), numbers missing $(dato faltan)" \
       "(the game itself skipped ${omitidos:-?} over the whole run)"
  echo "  longest gap between frames: at a segment switch $(dato salto_cambio_ms) ms, anywhere $(dato salto_max_ms) ms (goal <= 33.3 at a switch)"
  echo "  the recorder held the capture at each switch (ms): $(echo "$salida" | sed -n "s/.*\"cambios_ms\":\"\([^\"]*\)\".*/\1/p")"
  echo "  save: request to joined clip $(dato guardar_s)s, ffmpeg concat copy of the same segments ${mejor}s," \
       "ratio $(awk -v a="$(dato guardar_s)" -v b="$mejor" "BEGIN { printf \"%.3f\", a / b }") (goal <= 1.5)"
' "$BUILD" "$SEGUNDOS"
