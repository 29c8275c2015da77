#!/usr/bin/env bash
# Starts the launcher again and again under load, each time in a fresh home, until its automation endpoint
# answers, then ends it. A start that dies keeps its core dump and output in the result folder.
# Usage: tools/estres-arranque.sh [starts=100] [busy cores=nproc-1]. Needs Xvfb, dbus-run-session and curl.
# Not part of the test command: run it by hand when a start was seen to crash.
set -uo pipefail
cd "$(dirname "$0")/.."
veces=${1:-100}
ocupados=${2:-$(($(nproc) - 1))}
binario=${VELQUORA_BINARIO:-$PWD/build/velquora}
salida=$(mktemp -d /tmp/velquora-estres-XXXXXX)
ulimit -c unlimited

ocupar() { while :; do :; done; }
pids=()
for ((i = 0; i < ocupados; i++)); do ocupar & pids+=($!); done
# Its own server, ended by its id: another run's Xvfb started with the same options is not ours.
coproc XVFB { exec Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp 2>/dev/null; }
pids+=("$XVFB_PID")
trap 'kill "${pids[@]}" 2>/dev/null' EXIT
read -r pantalla <&"${XVFB[0]}"

caidas=0
for ((n = 1; n <= veces; n++)); do
  casa="$salida/casa"
  rm -rf "$casa" && mkdir -p "$casa/run" && chmod 700 "$casa/run"
  puerto=$((30000 + n % 1000))
  # The core lands in the working folder of the process.
  (cd "$casa" && DISPLAY=":$pantalla" HOME="$casa" XDG_RUNTIME_DIR="$casa/run" XDG_DATA_HOME="$casa/datos" \
    XDG_CONFIG_HOME="$casa/config" dbus-run-session -- bash -c '
      "$0" --automation "$1" > salida.txt 2>&1 & p=$!
      for _ in $(seq 600); do
        if curl -fs "http://127.0.0.1:$1/json/version" > /dev/null; then kill -TERM $p; wait $p; exit 0; fi
        kill -0 $p 2> /dev/null || break
        sleep 0.1
      done
      wait $p; echo "fin: $?" >> salida.txt; exit 1' "$binario" "$puerto" 2>/dev/null)
  if [ $? -ne 0 ]; then
    caidas=$((caidas + 1))
    mkdir -p "$salida/caida-$n" && cp -r "$casa"/salida.txt "$casa"/core* "$salida/caida-$n/" 2>/dev/null
    echo "start $n failed: $(tail -n 2 "$casa/salida.txt" | tr '\n' ' ')"
  fi
done
echo "$caidas of $veces starts failed; kept in $salida"
[ "$caidas" -eq 0 ]
