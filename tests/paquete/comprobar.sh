#!/usr/bin/env bash
# The Debian package, built from the launcher already in build/ (scripts/package.sh build): its files and control
# fields held against what must be there, its menu entry and metainfo validated, lintian without errors, then
# unpacked into a temporary folder and started from there (arranque.mjs). Nothing is installed on this machine.
set -euo pipefail
cd "$(dirname "$0")/../.."
# The package made from build/ is a test build's, which the start below drives through --automation; the one made
# for users comes from the release preset, which must keep the flag out of the program.
node -e '
  const p = require("./CMakePresets.json").configurePresets.find((c) => c.name === "release");
  if (p.cacheVariables.VELQUORA_AUTOMATIZACION !== "OFF") process.exit(1);' ||
  { echo "package: the release preset does not keep VELQUORA_AUTOMATIZACION off" >&2; exit 1; }
DEB=$(bash scripts/package.sh build)
PAQUETE=$(node -p "require('./config/velquora.json').paquete")
ID=$(node -p "require('./config/velquora.json').identificador")
TRABAJO=$(mktemp -d)
trap 'rm -rf "$TRABAJO"' EXIT
echo "package: $DEB, $(du -k "$DEB" | cut -f1) KiB"

# Every entry with its mode, owner and link target: nothing missing, nothing more (no demo, no test program).
dpkg-deb -c "$DEB" | awk '{ $3 = $4 = $5 = ""; print }' | tr -s ' ' >"$TRABAJO/contenido"
if ! diff -u tests/paquete/contenido.txt "$TRABAJO/contenido"; then
  echo "package: its contents differ from tests/paquete/contenido.txt (- expected, + found)" >&2
  exit 1
fi
# Only the control file and the sums: no maintainer script writes anything at install time.
control=$(dpkg-deb --ctrl-tarfile "$DEB" | tar -t | sort | tr '\n' ' ')
[ "$control" = "./ ./control ./md5sums " ] || { echo "package: control archive holds $control" >&2; exit 1; }
campo() { dpkg-deb -f "$DEB" "$1"; }
DEPENDE=$(campo Depends)
echo "package: Depends: $DEPENDE"
[ "$(campo Package)" = "$PAQUETE" ] && [ "$(campo Version)" = "$(cat build/version.txt)" ] &&
  [ "$(campo Architecture)" = amd64 ] || { echo "package: wrong name, version or architecture" >&2; exit 1; }
# The libraries computed from both programs, and what the launcher runs; the tests' X server nowhere.
for d in libc6 libqt6webenginecore6 libqt6webenginewidgets6 libpulse0 ffmpeg xdg-utils; do
  grep -Eq "(^|, )$d( |,|$)" <<<"$DEPENDE" || { echo "package: Depends lacks $d" >&2; exit 1; }
done
if grep -qi xvfb <<<"$DEPENDE, $(campo Recommends)"; then echo "package: it depends on Xvfb" >&2; exit 1; fi

dpkg-deb -x "$DEB" "$TRABAJO/raiz"
desktop-file-validate "$TRABAJO/raiz/usr/share/applications/$ID.desktop"
appstreamcli validate --no-net --pedantic "$TRABAJO/raiz/usr/share/metainfo/$ID.metainfo.xml"
# Errors fail the stage; warnings are printed for whoever reads the log.
lintian --fail-on error --display-info "$DEB"

dbus-run-session -- node tests/paquete/arranque.mjs "$TRABAJO/raiz" "$PAQUETE" "$ID" "$DEPENDE"
