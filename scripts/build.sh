#!/usr/bin/env bash
# Builds the launcher and its tests into build/ (the page is built and embedded by CMake).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset dev >/dev/null
cmake --build --preset dev -j"$(nproc)"
