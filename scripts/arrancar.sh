#!/usr/bin/env bash
# Starts the launcher already built (build/velquora, or the one VELQUORA_BINARIO names), as `scripts/run.sh` does
# once it has built it. Without VELQUORA_SERVICIOS it starts the local demo platform and points the launcher at it;
# the demo ends with the launcher. Arguments go to the launcher.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${VELQUORA_SERVICIOS:-}" ] && [ -f demo/servidor.mjs ]; then
  salida=$(mktemp)
  herramienta=$(mktemp -d)
  argumentos=()
  # The demo's video tool for the vertical export: the system's ffmpeg, zipped flat as the media host serves it.
  if [ -z "${VELQUORA_HERRAMIENTA_VIDEO:-}" ] && [ -x /usr/bin/ffmpeg ] && command -v zip >/dev/null; then
    cp /usr/bin/ffmpeg "$herramienta/ffmpeg"
    echo "ffmpeg del sistema, para la demostración local." >"$herramienta/LEEME.txt"
    (cd "$herramienta" && zip -q -X -j paquete.zip ffmpeg LEEME.txt)
    argumentos+=(--herramienta-video "$herramienta/paquete.zip")
    VELQUORA_HERRAMIENTA_VIDEO=$(printf '{"sha256":"%s","sha256Programa":"%s","bytes":%s}' \
      "$(sha256sum "$herramienta/paquete.zip" | cut -d' ' -f1)" \
      "$(sha256sum "$herramienta/ffmpeg" | cut -d' ' -f1)" \
      "$(stat -c %s "$herramienta/paquete.zip")")
    export VELQUORA_HERRAMIENTA_VIDEO
  fi
  node demo/servidor.mjs --puerto 0 "${argumentos[@]}" >"$salida" &
  plataforma=$!
  trap 'kill $plataforma 2>/dev/null || true; rm -rf "$salida" "$herramienta"' EXIT
  for _ in $(seq 100); do
    grep -q '"api"' "$salida" && break
    sleep 0.1
  done
  cat "$salida"
  VELQUORA_SERVICIOS=$(grep -m1 '"api"' "$salida")
  export VELQUORA_SERVICIOS
fi

"${VELQUORA_BINARIO:-build/velquora}" "$@"
