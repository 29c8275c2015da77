#!/usr/bin/env bash
# Runs the launcher: builds it and the game the demo's titles run (the tests and benchmarks are not needed to run
# it), then starts it with scripts/arrancar.sh (the local demo platform too, unless VELQUORA_SERVICIOS is set).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh velquora juego_cuadros
exec bash scripts/arrancar.sh "$@"
