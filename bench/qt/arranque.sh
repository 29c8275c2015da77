#!/usr/bin/env bash
# Start-up and idle memory of the launcher against a bare Qt WebEngine window showing the same page.
#   bash bench/qt/arranque.sh [build folder]     (needs an X display; run under xvfb-run otherwise)
# Start-up: process start to the page's first bridge call, both processes ending there; repeated runs, medians.
# Memory: proportional set size (PSS) of the whole process tree 5 s after that first call.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
APP=$BUILD/velquora
BASE=$BUILD/ventana_desnuda
PAGINA=$BUILD/pagina
RONDAS=${RONDAS:-7}

casa=$(mktemp -d)
trap 'rm -rf "$casa"' EXIT
export HOME=$casa XDG_DATA_HOME=$casa/datos XDG_CONFIG_HOME=$casa/config XDG_RUNTIME_DIR=$casa/run
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
[ "$(id -u)" = 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1

# Milliseconds from start to the "primera-llamada" line.
medir() {
  local t0 t1
  t0=$(date +%s%N)
  "$@" | grep -m1 -q primera-llamada
  t1=$(date +%s%N)
  echo $(((t1 - t0) / 1000000))
}

pss_arbol() {
  local raiz=$1 total=0 pid
  for pid in $raiz $(pgrep -P "$raiz" || true) $(for h in $(pgrep -P "$raiz" || true); do pgrep -P "$h" || true; done); do
    local v
    v=$(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup" 2>/dev/null || echo 0)
    total=$((total + ${v:-0}))
  done
  echo "$total"
}

memoria() {
  local archivo
  archivo=$(mktemp)
  VELQUORA_MEDIR_QUEDARSE=1 "$@" >"$archivo" 2>/dev/null &
  local pid=$!
  for _ in $(seq 300); do grep -q primera-llamada "$archivo" && break; sleep 0.1; done
  sleep 5
  pss_arbol "$pid"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -f "$archivo"
}

mediana() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

medir env VELQUORA_MEDIR_ARRANQUE=1 "$APP" >/dev/null # warm the disk cache
medir "$BASE" "$PAGINA" >/dev/null
app_ms=() base_ms=()
for _ in $(seq "$RONDAS"); do
  app_ms+=("$(rm -rf "$XDG_DATA_HOME"; medir env VELQUORA_MEDIR_ARRANQUE=1 "$APP")")
  base_ms+=("$(medir "$BASE" "$PAGINA")")
done
a=$(printf '%s\n' "${app_ms[@]}" | mediana)
b=$(printf '%s\n' "${base_ms[@]}" | mediana)
echo "start to first bridge call, median of $RONDAS (ms): launcher $a, bare window $b, ratio $(awk "BEGIN {printf \"%.2f\", $a/$b}")"

ma=$(VELQUORA_MEDIR_ARRANQUE=1 memoria "$APP")
mb=$(memoria "$BASE" "$PAGINA")
echo "idle PSS of all processes (KiB): launcher $ma, bare window $mb, ratio $(awk "BEGIN {printf \"%.2f\", $ma/$mb}")"
