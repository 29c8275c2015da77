#!/usr/bin/env bash
# Starts the launcher already built (build/velquora, or the one VELQUORA_BINARIO names), as `scripts/run.sh` does
# once it has built it. Without VELQUORA_SERVICIOS it points the launcher at the local demo platform: the one
# already running on its folder, else one it starts (kept in $XDG_DATA_HOME/velquora-demo, or in
# VELQUORA_DEMO_CARPETA), which ends with the launcher. With --segundo it runs a second launcher beside the first,
# with a profile of its own, against the demo the first one started. Other arguments go to the launcher.
set -euo pipefail
cd "$(dirname "$0")/.."
segundo=false
if [ "${1:-}" = "--segundo" ]; then
  segundo=true
  shift
fi
if [ -z "${VELQUORA_SERVICIOS:-}" ] && [ -f demo/servidor.mjs ]; then
  carpeta=()
  [ -n "${VELQUORA_DEMO_CARPETA:-}" ] && carpeta=(--carpeta "$VELQUORA_DEMO_CARPETA")
  if marcha=$(node demo/servidor.mjs --en-marcha "${carpeta[@]}"); then
    echo "Plataforma de demostración ya en marcha: $marcha"
    VELQUORA_SERVICIOS=$(node -e 'console.log(JSON.stringify(JSON.parse(process.argv[1]).servicios))' "$marcha")
    herramienta=$(node -e 'const h = JSON.parse(process.argv[1]).herramientaVideo; if (h) console.log(JSON.stringify(h))' "$marcha")
    [ -n "$herramienta" ] && export VELQUORA_HERRAMIENTA_VIDEO="$herramienta"
    export VELQUORA_SERVICIOS
  elif $segundo; then
    echo "No hay una plataforma de demostración en marcha: primero abrí el primer launcher con bash scripts/run.sh." >&2
    exit 1
  else
    salida=$(mktemp)
    herramienta=$(mktemp -d)
    argumentos=("${carpeta[@]}")
    # The demo's video tool for the vertical export: the system's ffmpeg, zipped flat as the media host serves it.
    if [ -z "${VELQUORA_HERRAMIENTA_VIDEO:-}" ] && [ -x /usr/bin/ffmpeg ] && command -v zip >/dev/null; then
      cp /usr/bin/ffmpeg "$herramienta/ffmpeg"
      echo "ffmpeg del sistema, para la demostración local." >"$herramienta/LEEME.txt"
      # The same archive at every start (the files' dates go into it), so the launcher keeps the tool it downloaded.
      touch -d "@$(stat -c %Y /usr/bin/ffmpeg)" "$herramienta/ffmpeg" "$herramienta/LEEME.txt"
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
      kill -0 $plataforma 2>/dev/null || exit 1
      sleep 0.1
    done
    cat "$salida"
    VELQUORA_SERVICIOS=$(grep -m1 '"api"' "$salida")
    export VELQUORA_SERVICIOS
  fi
fi

if $segundo; then
  # Its own data, settings and runtime folders, so its single-instance lock and web profile are not the
  # first one's; the sound server, the session bus and a Wayland display are still reached where they are.
  perfil="${XDG_DATA_HOME:-$HOME/.local/share}/velquora-segundo"
  (umask 077 && mkdir -p "$perfil/datos" "$perfil/config" "$perfil/run")
  if [ -n "${XDG_RUNTIME_DIR:-}" ]; then
    [ -z "${PULSE_SERVER:-}" ] && [ -S "$XDG_RUNTIME_DIR/pulse/native" ] && export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
    [ -z "${PIPEWIRE_RUNTIME_DIR:-}" ] && export PIPEWIRE_RUNTIME_DIR="$XDG_RUNTIME_DIR"
    [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ -S "$XDG_RUNTIME_DIR/bus" ] && export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
    case "${WAYLAND_DISPLAY:-}" in "" | /*) ;; *) export WAYLAND_DISPLAY="$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ;; esac
  fi
  export XDG_DATA_HOME="$perfil/datos" XDG_CONFIG_HOME="$perfil/config" XDG_RUNTIME_DIR="$perfil/run"
  echo "Segundo launcher (perfil en $perfil): entrá con demo2@velquora.test y la contraseña que mostró la plataforma."
fi

"${VELQUORA_BINARIO:-build/velquora}" "$@"
