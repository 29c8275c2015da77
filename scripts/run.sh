#!/usr/bin/env bash
# Runs the launcher. Without VELQUORA_SERVICIOS it starts the local demo platform and points the launcher at it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh

if [ -z "${VELQUORA_SERVICIOS:-}" ] && [ -f tests/platform/servidor.mjs ]; then
  salida=$(mktemp)
  node tests/platform/servidor.mjs --puerto 0 >"$salida" &
  plataforma=$!
  trap 'kill $plataforma 2>/dev/null || true; rm -f "$salida"' EXIT
  for _ in $(seq 100); do
    grep -q '"api"' "$salida" && break
    sleep 0.1
  done
  cat "$salida"
  VELQUORA_SERVICIOS=$(grep -m1 '"api"' "$salida")
  export VELQUORA_SERVICIOS
fi

build/velquora "$@"
