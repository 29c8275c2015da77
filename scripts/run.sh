#!/usr/bin/env bash
# Runs the launcher: builds it and the game the demo's titles run (the tests and benchmarks are not needed to run
# it), then starts it with scripts/arrancar.sh, against the local demo platform unless VELQUORA_SERVICIOS is set
# (--segundo: a second launcher beside the first, see there).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh velquora juego_cuadros
exec bash scripts/arrancar.sh "$@"
