#!/usr/bin/env bash
# The capture hotkey on a 1920x1080 window, from the key press to the record on disk, against
# `import -window` and `ffmpeg -f x11grab -frames:v 1` on the same window in the same run, on an X
# server of its own.
#   bench/captura.sh [build-dir]       (VECES=15 by default)
set -euo pipefail
RAIZ=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$RAIZ/build}
VECES=${VECES:-15}
exec xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
  set -euo pipefail
  D=$(mktemp -d); trap "kill %1 2>/dev/null; rm -rf $D" EXIT
  mkfifo "$D/id"
  # The window lives while its input stays open.
  (sleep 600 | "$0/ventana_prueba" 1920 1080 patron >"$D/id") &
  read -r ID <"$D/id"
  "$0/bench/bench_captura" "$ID" "$0" "$1"
' "$BUILD" "$VECES"
