#!/usr/bin/env bash
# Builds everything and runs every test: unit and component tests under ASan+UBSan (the real-time captures in the
# optimised build, which keeps a game's pace), fuzzers briefly, the page's checks and tests, end-to-end tests of
# the real application under Xvfb, and the Debian package built and checked. Each stage prints its time; a table of
# them closes the run.
# On a machine with six cores or more the page's stages run beside the sanitised build.
set -euo pipefail
cd "$(dirname "$0")/.."
NUCLEOS=$(nproc)
TIEMPOS=$(mktemp)
trap 'rm -f "$TIEMPOS"' EXIT

# Runs one stage: its name, then the command; its time goes to the table. (A stage's function runs with `set -e`
# off, as any command tested by `if`: each chains its steps with &&.)
paso() {
  local nombre=$1 inicio=$SECONDS
  shift
  echo
  echo "==== $nombre"
  if ! "$@"; then
    echo "==== FAILED: $nombre" >&2
    return 1
  fi
  local s=$((SECONDS - inicio))
  printf '%4d:%02d  %s\n' $((s / 60)) $((s % 60)) "$nombre" >>"$TIEMPOS"
  echo "==== $nombre: $((s / 60)) min $((s % 60)) s"
}

# clang-format takes longer to start than to check a file: forty files to a call, the files that differ read from
# its report.
formato() {
  local informe mal
  informe=$(find src tests/unit tests/programas tests/fuzz tools bench demo/juego \( -name '*.cpp' -o -name '*.h' \) -print0 |
    xargs -0 -n40 -P"$NUCLEOS" clang-format --dry-run --Werror 2>&1 >/dev/null) && return 0
  mapfile -t mal < <(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' <<<"$informe" | sort -u)
  if ((${#mal[@]})); then
    echo "clang-format: ${#mal[@]} files differ from .clang-format (fix with clang-format -i): ${mal[*]}" >&2
  else
    echo "$informe" >&2
  fi
  return 1
}

construir_sanitizado() {
  cmake --preset asan >/dev/null && cmake --build --preset asan -j"$NUCLEOS"
}

# Runs an npm script of a package when the package defines it.
npm_si_existe() {
  local carpeta=$1 guion=$2
  [ -f "$carpeta/package.json" ] || return 0
  node -e "process.exit(require('./$carpeta/package.json').scripts?.['$guion'] ? 0 : 1)" || return 0
  paso "$carpeta: npm run $guion" bash -c "cd '$carpeta' && npm run --silent '$guion'"
}

# Runs the given commands side by side, each one's log printed whole once all have ended; fails when any failed.
a_la_par() {
  local registros=() pids=() orden i bien=0
  for orden in "$@"; do
    registros+=("$(mktemp)")
    eval "$orden" >"${registros[-1]}" 2>&1 &
    pids+=($!)
  done
  for i in "${!pids[@]}"; do
    wait "${pids[$i]}" || bien=1
    cat "${registros[$i]}"
    rm -f "${registros[$i]}"
  done
  return $bien
}

carril_pagina() {
  # Lint, the type check and the stand-in's tests each keep one core busy, the unit tests as many as there are:
  # side by side they fill a small machine that one at a time leaves half idle. The browser flows serve the page
  # the optimised build made.
  a_la_par "npm_si_existe webui lint" "npm_si_existe webui typecheck" "npm_si_existe webui test" \
    "npm_si_existe demo test" &&
    VELQUORA_PAGINA="$PWD/build/pagina" npm_si_existe webui test:navegador
}

paso "setup" bash scripts/setup.sh
paso "format of the C++ sources (clang-format)" formato
# The optimised build holds what runs at full speed: the launcher, the programs its tests start and the
# real-time capture tests. The other unit tests run once, in the sanitised build. Eight files to a compile, as the
# sanitised build: from scratch, most of a file's optimising is the templates it shares with the others.
paso "optimised build: the launcher, the test programs and the real-time capture tests" \
  env VELQUORA_EN_LOTES=ON bash scripts/build.sh velquora velquora_pruebas_tiempo_real programas_prueba
# Alone: a busy sibling takes the capture thread's cores and shows as lost frames.
paso "real-time capture tests (optimised, one at a time)" ctest --preset dev -L tiempo_real

SANITIZADO="sanitised build (AddressSanitizer and UndefinedBehaviorSanitizer)"
if ((NUCLEOS >= 6)); then
  # Compiling has no deadline to miss: the page's stages run beside the sanitised build. What measures time (the
  # unit tests, the fuzzers' deadlines) runs after both.
  inicio_lado=$SECONDS
  bien=0
  a_la_par 'paso "$SANITIZADO" construir_sanitizado' carril_pagina || bien=1
  s=$((SECONDS - inicio_lado))
  printf '%4d:%02d  %s\n' $((s / 60)) $((s % 60)) "(the sanitised build and the page's stages, side by side)" >>"$TIEMPOS"
  ((bien == 0)) || exit 1
else
  paso "$SANITIZADO" construir_sanitizado
  carril_pagina
fi
paso "unit and component tests under the sanitisers" ctest --preset asan -j"$NUCLEOS"
if [ -x tests/fuzz/run.sh ]; then paso "fuzzers (brief runs on their seed corpora)" bash tests/fuzz/run.sh; fi

paso "end-to-end tests of the application under Xvfb (files side by side, each on its own display and bus)" \
  node tests/e2e/correr.mjs
# The optimised build's launcher, stripped, stands for the release one: compiling the release preset as well would
# double the build.
paso "the Debian package: built from build/, its contents, menu entry, metainfo, lintian, started unpacked" \
  bash tests/paquete/comprobar.sh

echo
echo "==== stage times (min:s)"
cat "$TIEMPOS"
echo "==== all tests passed in $((SECONDS / 60)) min $((SECONDS % 60)) s"
