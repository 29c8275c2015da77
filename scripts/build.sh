#!/usr/bin/env bash
# Builds into build/ (the page is built and embedded by CMake): the given targets, or everything, the launcher's
# tests and benchmarks included.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset dev >/dev/null
if (($#)); then
  cmake --build --preset dev -j"$(nproc)" --target "$@"
else
  cmake --build --preset dev -j"$(nproc)"
fi
