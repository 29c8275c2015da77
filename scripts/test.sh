#!/usr/bin/env bash
# Builds everything and runs every test: unit and component tests under ASan+UBSan (the real-time captures in the
# optimised build, which keeps a game's pace), fuzzers briefly, the page's checks and tests, and end-to-end tests
# of the real application under Xvfb. Each stage prints its time; a table of them closes the run.
set -euo pipefail
cd "$(dirname "$0")/.."
NUCLEOS=$(nproc)

inicio_paso=$SECONDS
tiempos=()
paso_actual=""
paso() {
  cerrar_paso
  paso_actual=$1
  inicio_paso=$SECONDS
  echo
  echo "==== $1"
}
cerrar_paso() {
  if [ -n "$paso_actual" ]; then
    local s=$((SECONDS - inicio_paso))
    tiempos+=("$(printf '%4d:%02d  %s' $((s / 60)) $((s % 60)) "$paso_actual")")
    echo "==== $paso_actual: $((s / 60)) min $((s % 60)) s"
  fi
  paso_actual=""
}
falla() {
  echo "==== FAILED: $1" >&2
  exit 1
}
trap 'falla "$paso_actual"' ERR

paso "setup"
bash scripts/setup.sh

paso "format of the C++ sources (clang-format)"
mapfile -d '' -t mal_formateados < <(find src tests/unit tests/programas tests/fuzz tools bench \( -name '*.cpp' -o -name '*.h' \) -print0 |
  xargs -0 -n1 -P"$NUCLEOS" sh -c 'clang-format --dry-run --Werror "$0" >/dev/null 2>&1 || printf "%s\0" "$0"' | sort -z)
if ((${#mal_formateados[@]})); then
  echo "clang-format: ${#mal_formateados[@]} files differ from .clang-format (fix with clang-format -i): ${mal_formateados[*]}" >&2
  falla "$paso_actual"
fi

# The optimised build holds what runs at full speed: the launcher, the programs its tests start and the
# real-time capture tests. The other unit tests run once, in the sanitised build.
paso "optimised build: the launcher, the test programs and the real-time capture tests"
cmake --preset dev >/dev/null
cmake --build --preset dev -j"$NUCLEOS" --target velquora velquora_pruebas_tiempo_real programas_prueba

paso "real-time capture tests (optimised, one at a time)"
ctest --preset dev -L tiempo_real

paso "sanitised build (AddressSanitizer and UndefinedBehaviorSanitizer)"
cmake --preset asan >/dev/null
cmake --build --preset asan -j"$NUCLEOS"

paso "unit and component tests under the sanitisers"
ctest --preset asan -j"$NUCLEOS"

if [ -x tests/fuzz/run.sh ]; then
  paso "fuzzers (brief runs on their seed corpora)"
  bash tests/fuzz/run.sh
fi

# Runs an npm script of a package when the package defines it.
npm_si_existe() {
  local carpeta=$1 guion=$2
  [ -f "$carpeta/package.json" ] || return 0
  node -e "process.exit(require('./$carpeta/package.json').scripts?.['$guion'] ? 0 : 1)" || return 0
  paso "$carpeta: npm run $guion"
  (cd "$carpeta" && npm run --silent "$guion")
}
for guion in lint typecheck test test:navegador; do npm_si_existe webui "$guion"; done
npm_si_existe tests/platform test

paso "end-to-end tests of the application under Xvfb (files side by side, each on its own display and bus)"
node tests/e2e/correr.mjs
cerrar_paso

echo
echo "==== stage times (min:s)"
printf '%s\n' "${tiempos[@]}"
echo "==== all tests passed in $((SECONDS / 60)) min $((SECONDS % 60)) s"
