#!/usr/bin/env bash
# Installs everything the build, the launcher and the tests need on Debian 12. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

PAQUETES=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang-16 clang-tidy-16 libclang-rt-16-dev clang-format mold ccache
  # shell
  qt6-base-dev qt6-declarative-dev qt6-webengine-dev qt6-webchannel-dev libqt6webenginecore6-bin qt6-qpa-plugins
  qt6-websockets-dev
  libgl-dev libxcb1-dev fonts-dejavu-core fonts-noto-color-emoji xdg-utils
  # core libraries
  libasio-dev nlohmann-json3-dev libfmt-dev libcurl4-openssl-dev libcpp-httplib-dev libssl-dev
  libsecret-1-dev libzstd-dev libbrotli-dev libzip-dev libicu-dev
  # X11 services: global shortcuts and the overlay's window, window pictures for captures; JPEG encoding
  libxcb-randr0-dev libxcb-shape0-dev libxcb-composite0-dev libxcb-shm0-dev libxcb-damage0-dev libxcb-xfixes0-dev libturbojpeg0-dev
  # clips and the replay buffer: H.264 through libx264, AAC, MP4; the game's own sound through the sound server
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libpulse-dev pulseaudio pulseaudio-utils
  # the vertical export: the system's video tool, which the launcher's package depends on
  ffmpeg
  # the launcher's Debian package: built, its dependencies computed and checked (scripts/package.sh)
  dpkg-dev lintian desktop-file-utils appstream
  # tests
  libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth xdotool dbus dbus-x11 x11-utils
  chromium chromium-headless-shell zstd zip unzip curl openssl imagemagick procps
  openbox xcompmgr x11-xserver-utils wmctrl xclip
  gnome-keyring python3-dbus python3-gi
  # page (a newer Node.js with its own npm may already be there)
  $(command -v npm >/dev/null || echo nodejs npm)
)

falta=()
for p in "${PAQUETES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || falta+=("$p")
done
if ((${#falta[@]})); then
  echo "setup: installing ${falta[*]}"
  export DEBIAN_FRONTEND=noninteractive
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${falta[@]}"
fi

# Each package's modules, the three fetched at once (mostly waiting on the network).
instalar_modulos() {
  local carpeta=$1
  [ -f "$carpeta/package-lock.json" ] || return 0
  if [ ! -d "$carpeta/node_modules" ] || [ "$carpeta/package-lock.json" -nt "$carpeta/node_modules/.package-lock.json" ]; then
    (cd "$carpeta" && npm ci --no-audit --no-fund)
  fi
}
pids=()
for carpeta in webui demo tests/e2e; do
  instalar_modulos "$carpeta" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done
