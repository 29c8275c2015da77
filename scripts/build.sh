#!/usr/bin/env bash
# Builds the launcher and its tests into build/ (the page is built and embedded by CMake).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELQUORA_SHELL=ON -DVELQUORA_PRUEBAS=ON >/dev/null
cmake --build build -j"$(nproc)"
