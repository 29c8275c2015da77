#!/usr/bin/env bash
# Builds everything and runs every test: unit and component tests (also under ASan+UBSan), fuzzers briefly,
# the page's checks and tests, and end-to-end tests of the real application under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
NUCLEOS=$(nproc)

paso() {
  echo
  echo "==== $1"
}
falla() {
  echo "==== FAILED: $1" >&2
  exit 1
}
trap 'falla "$paso_actual"' ERR

paso_actual="setup"; paso "$paso_actual"
bash scripts/setup.sh

paso_actual="format of the C++ sources (clang-format)"; paso "$paso_actual"
mapfile -d '' -t mal_formateados < <(find src tests/unit tests/programas tests/fuzz tools bench \( -name '*.cpp' -o -name '*.h' \) -print0 |
  xargs -0 -n1 -P"$NUCLEOS" sh -c 'clang-format --dry-run --Werror "$0" >/dev/null 2>&1 || printf "%s\0" "$0"' | sort -z)
if ((${#mal_formateados[@]})); then
  echo "clang-format: ${#mal_formateados[@]} files differ from .clang-format (fix with clang-format -i): ${mal_formateados[*]}" >&2
  falla "$paso_actual"
fi

paso_actual="build"; paso "$paso_actual"
bash scripts/build.sh

paso_actual="unit and component tests"; paso "$paso_actual"
ctest --preset dev -j"$NUCLEOS"

paso_actual="unit and component tests under AddressSanitizer and UndefinedBehaviorSanitizer"; paso "$paso_actual"
cmake --preset asan >/dev/null
cmake --build --preset asan -j"$NUCLEOS"
ctest --preset asan -j"$NUCLEOS"

if [ -x tests/fuzz/run.sh ]; then
  paso_actual="fuzzers (brief runs on their seed corpora)"; paso "$paso_actual"
  bash tests/fuzz/run.sh
fi

# Runs an npm script of a package when the package defines it.
npm_si_existe() {
  local carpeta=$1 guion=$2
  [ -f "$carpeta/package.json" ] || return 0
  node -e "process.exit(require('./$carpeta/package.json').scripts?.['$guion'] ? 0 : 1)" || return 0
  paso_actual="$carpeta: npm run $guion"; paso "$paso_actual"
  (cd "$carpeta" && npm run --silent "$guion")
}
for guion in lint typecheck test test:navegador; do npm_si_existe webui "$guion"; done
npm_si_existe tests/platform test

paso_actual="end-to-end tests of the application under Xvfb"; paso "$paso_actual"
xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node --test --test-concurrency=1 --test-timeout=600000 tests/e2e/

echo
echo "==== all tests passed"
