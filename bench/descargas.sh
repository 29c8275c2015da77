#!/usr/bin/env bash
# Downloads, unpacking, installs and verification against the standard tools on the same files, in the
# same run. Prints one line per benchmark with the ratio to its baseline.
#   bench/descargas.sh [build-dir]       (MB=1024 by default; MB=256 for a quick run)
set -euo pipefail
RAIZ=$(cd "$(dirname "$0")/.." && pwd)
CLI=${CLI:-${1:-$RAIZ/build}/bench/bench_descargas}
MB=${MB:-1024}
VECES=${VECES:-3}
DIR=$(mktemp -d /tmp/velquora-bench-XXXXXX)
SHM=$(mktemp -d /dev/shm/velquora-bench-XXXXXX)
SERVIDOR_PID=""
terminar() {
  [ -n "$SERVIDOR_PID" ] && kill "$SERVIDOR_PID" 2>/dev/null || true
  rm -rf "$DIR" "$SHM"
}
trap terminar EXIT

ahora() { date +%s.%N; }
restar() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", a - b }'; }
cociente() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
menor() { printf '%s\n' "$@" | sort -g | head -1; }
mayor() { printf '%s\n' "$@" | sort -g | tail -1; }
segundos_de() { sed -n 's/.*"segundos":\([0-9.e+-]*\).*/\1/p'; }
campo() { sed -n "s/.*\"$1\":\([0-9.e+-]*\).*/\1/p"; }
cronometrar() { # seconds a shell command takes
  local t0 t1
  t0=$(ahora)
  bash -c "$1" >/dev/null
  t1=$(ahora)
  restar "$t1" "$t0"
}

# Game-like data: system libraries, which zstd shrinks about as much as game files.
datos() { # file MiB
  for _ in $(seq 1 200); do
    find /usr/lib/x86_64-linux-gnu -maxdepth 1 -name '*.so*' -type f -exec cat {} + 2>/dev/null
  done | head -c $(($2 << 20)) >"$1" || true
}

servir() { # folder: starts the loopback server, sets URL
  coproc SERVIDOR { "$CLI" servir "$1"; }
  SERVIDOR_PID=$SERVIDOR_PID
  read -r URL <&"${SERVIDOR[0]}"
}
parar_servidor() {
  kill "$SERVIDOR_PID" 2>/dev/null || true
  wait "$SERVIDOR_PID" 2>/dev/null || true
  SERVIDOR_PID=""
}

mkdir -p "$DIR/srv"
datos "$DIR/srv/grande.bin" "$MB"
servir "$DIR/srv"

# B1: one download against curl -o, same server, same disk.
base=() ; nuestro=()
for _ in $(seq "$VECES"); do
  rm -f "$DIR/c.bin" "$DIR/v.bin"
  base+=("$(cronometrar "curl -s -o '$DIR/c.bin' '${URL}grande.bin'")")
  nuestro+=("$("$CLI" bajar "${URL}grande.bin" "$DIR/v.bin" | segundos_de)")
done
b=$(menor "${base[@]}"); n=$(menor "${nuestro[@]}")
echo "B1 download_file ${MB} MiB: curl ${b}s, ours ${n}s, rate ratio $(cociente "$b" "$n") (goal >= 0.9)"
rm -f "$DIR/c.bin" "$DIR/v.bin"
parar_servidor

# B2: unpack + hash against zstd -dc | openssl dgst, output to memory.
zstd -q -3 -T0 "$DIR/srv/grande.bin" -o "$DIR/grande.zst"
sha=$(openssl dgst -sha256 -r "$DIR/srv/grande.bin" | cut -d' ' -f1)
tam=$(stat -c %s "$DIR/srv/grande.bin")
base=() ; nuestro=()
for _ in $(seq "$VECES"); do
  base+=("$(cronometrar "zstd -dc '$DIR/grande.zst' | openssl dgst -sha256")")
  rm -f "$SHM/salida"
  nuestro+=("$("$CLI" desempacar "$DIR/grande.zst" "$SHM/salida" "$tam" "$sha" zstd | segundos_de)")
done
b=$(menor "${base[@]}"); n=$(menor "${nuestro[@]}")
echo "B2 unpack+hash ${MB} MiB zstd: baseline ${b}s, ours ${n}s, rate ratio $(cociente "$b" "$n") (goal >= 0.9)"
rm -f "$SHM/salida" "$DIR/grande.zst" "$DIR/srv/grande.bin"

# B3: a mixed manifest end to end against max(network, disk, CPU).
GRANDES=${GRANDES:-8}; MB_GRANDE=$((MB / 8)); PEQUENOS=${PEQUENOS:-5000}
"$CLI" generar "$DIR/b3" "$GRANDES" "$MB_GRANDE" zstd "$PEQUENOS" 4096
servir "$DIR/b3/srv"
sed -i "s|@URL@|$URL|g" "$DIR/b3/manifiesto.json"
for f in "$DIR"/b3/srv/*; do printf 'url = "%s%s"\noutput = "/dev/null"\n' "$URL" "$(basename "$f")"; done >"$DIR/curl.cfg"
red=$(cronometrar "curl -s --no-progress-meter --parallel --parallel-max 4 -K '$DIR/curl.cfg'")
instalados=$(awk -F'"size":' '{ for (i = 2; i <= NF; i++) { split($i, x, ","); s += x[1] } } END { print s }' "$DIR/b3/manifiesto.json")
disco_s=$(dd if=/dev/zero of="$DIR/dd" bs=1M count=512 conv=fdatasync 2>&1 | awk '/copied/ { print $(NF-3) }')
disco=$(cociente "$((2 * instalados))" "$(awk -v s="$disco_s" 'BEGIN { print (512 * 1048576) / s }')")
rm -f "$DIR/dd"
cpu=0
for f in $(seq 0 $((GRANDES - 1))); do
  zstd -dc "$DIR/b3/srv/f$f" >"$SHM/g"
  t=$(cronometrar "zstd -dc '$DIR/b3/srv/f$f' >/dev/null; openssl dgst -sha256 '$SHM/g'")
  cpu=$(awk -v a="$cpu" -v b="$t" 'BEGIN { print a + b }')
done
rm -f "$SHM/g"
nucleos=$(nproc); paralelo=$((nucleos < 4 ? nucleos : 4))
cpu=$(cociente "$cpu" "$paralelo")
modelo=$(mayor "$red" "$disco" "$cpu")
salida=$("$CLI" instalar "$DIR/b3/manifiesto.json" "$DIR/b3/juego")
n=$(echo "$salida" | segundos_de)
echo "B3 install ${GRANDES}x${MB_GRANDE} MiB zstd + ${PEQUENOS}x4 KiB raw: ours ${n}s; model max(net ${red}s, disk ${disco}s, cpu ${cpu}s) = ${modelo}s; wall/model $(cociente "$n" "$modelo") (target <= 1.2)"

# B5: verification of the installed files against openssl dgst over the same files (warm cache).
archivos=$(find "$DIR/b3/juego/datos" -type f | tr '\n' ' ')
cronometrar "cat $archivos" >/dev/null
base=() ; nuestro=()
grandes_json="$DIR/b3/grandes.json"
sed 's/},{"path":"recursos.*/}]/' "$DIR/b3/esperados.json" >"$grandes_json"
for _ in $(seq "$VECES"); do
  base+=("$(cronometrar "openssl dgst -sha256 $archivos")")
  nuestro+=("$("$CLI" verificar "$DIR/b3/juego" "$grandes_json" | segundos_de)")
done
b=$(menor "${base[@]}"); n=$(menor "${nuestro[@]}")
echo "B5 verify ${GRANDES}x${MB_GRANDE} MiB: openssl ${b}s, ours ${n}s, rate ratio $(cociente "$b" "$n") (goal >= 0.9)"
parar_servidor
rm -rf "$DIR/b3"

# B4: many small files: files per second against curl --parallel --parallel-max 4 writing the same files
# to disk in the same run, and the bytes spent on the resume file. B4b: 100,000 files of 0 to 64 KiB.
b4() { # name files size-or-mixto
  local nombre=$1 n=$2 tam=$3
  "$CLI" generar "$DIR/b4" 0 0 raw "$n" "$tam"
  servir "$DIR/b4/srv"
  sed -i "s|@URL@|$URL|g" "$DIR/b4/manifiesto.json"
  for i in $(seq 0 $((n - 1))); do
    printf 'url = "%sf%d"\noutput = "%s/b4/curl/recursos/%d/p%d"\n' "$URL" "$i" "$DIR" $((i % 100)) "$i"
  done >"$DIR/curl4.cfg"
  local c
  c=$(cronometrar "curl -s --no-progress-meter --create-dirs --parallel --parallel-max 4 -K '$DIR/curl4.cfg' && sync -f '$DIR/b4/curl'")
  rm -rf "$DIR/b4/curl"
  local salida
  salida=$("$CLI" instalar "$DIR/b4/manifiesto.json" "$DIR/b4/juego")
  local s bytes escrituras final cuadratico
  s=$(echo "$salida" | segundos_de)
  bytes=$(echo "$salida" | campo bytes_progreso)
  escrituras=$(echo "$salida" | campo escrituras_progreso)
  final=$(stat -c %s "$DIR/b4/juego/.velquora/progreso.json")
  cuadratico=$(awk -v f="$final" -v n="$n" 'BEGIN { printf "%.0f", f * (n + 1) / 2 }')
  echo "$nombre ${n}x${tam}: $(cociente "$n" "$s") files/s, curl --parallel $(cociente "$n" "$c") files/s, time ours/curl $(cociente "$s" "$c") (goal >= 10000 files/s or <= 1.5); resume file ${escrituras} rewrites, ${bytes} bytes (one rewrite per file would write ~${cuadratico}, ratio $(cociente "$bytes" "$cuadratico"))"
  parar_servidor
  rm -rf "$DIR/b4"
}
b4 B4 "${N4:-20000}" 1024
b4 B4b "${N4B:-100000}" mixto

# B9: the speed limit over ten seconds, one download and an install of four files sharing it.
for limite in 1048576 8388608; do
  head -c $((limite * 10)) /dev/urandom >"$DIR/srv/l.bin"
  servir "$DIR/srv"
  n=$("$CLI" bajar "${URL}l.bin" "$DIR/l.out" "$limite" | segundos_de)
  echo "B9 download at $((limite >> 20)) MiB/s: achieved/limit $(cociente "$(cociente $((limite * 10)) "$n")" "$limite") (goal 0.95-1.01)"
  parar_servidor
  rm -f "$DIR/l.out" "$DIR/srv/l.bin"
  "$CLI" generar "$DIR/b9" 4 $((limite * 10 / 4 >> 20)) raw 0 0
  servir "$DIR/b9/srv"
  sed -i "s|@URL@|$URL|g" "$DIR/b9/manifiesto.json"
  salida=$("$CLI" instalar "$DIR/b9/manifiesto.json" "$DIR/b9/juego" "$limite")
  n=$(echo "$salida" | segundos_de)
  bytes=$(echo "$salida" | campo bytes_guardados)
  echo "B9 install of 4 files at $((limite >> 20)) MiB/s: achieved/limit $(cociente "$(cociente "$bytes" "$n")" "$limite") (goal 0.95-1.01)"
  parar_servidor
  rm -rf "$DIR/b9"
done
