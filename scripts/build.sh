#!/usr/bin/env bash
# Builds into build/ (the page is built and embedded by CMake): the given targets, or everything, the launcher's
# tests and benchmarks included. VELQUORA_EN_LOTES=ON compiles eight files at a time, quicker from scratch (the test
# command's build); =OFF one at a time, quicker to rebuild one file (the default); unset keeps what build/ has.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset dev ${VELQUORA_EN_LOTES:+-DVELQUORA_EN_LOTES="$VELQUORA_EN_LOTES"} >/dev/null
if (($#)); then
  cmake --build --preset dev -j"$(nproc)" --target "$@"
else
  cmake --build --preset dev -j"$(nproc)"
fi
