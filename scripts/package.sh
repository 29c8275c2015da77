#!/usr/bin/env bash
# Builds the launcher's Debian package, <package>_<version>_amd64.deb, and prints its path. With no argument it
# builds the release preset (build-release/) and packages that; given a build folder, it packages the launcher
# already built there (the test command packages its own build/ rather than compiling everything twice).
# Names come from config/velquora.json, the version from project() through the build folder's version.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
if (($#)); then
  CONSTRUCCION=$(realpath "$1")
else
  bash scripts/setup.sh
  cmake --preset release >/dev/null
  cmake --build --preset release -j"$(nproc)" --target velquora velquora_supervisor
  CONSTRUCCION=$(realpath build-release)
  # The users' launcher never opens the web engine's debugging endpoint.
  grep -qx 'VELQUORA_AUTOMATIZACION:BOOL=OFF' "$CONSTRUCCION/CMakeCache.txt" ||
    { echo "package: build-release was configured with VELQUORA_AUTOMATIZACION on" >&2; exit 1; }
fi
for f in velquora velquora_supervisor version.txt; do
  [ -f "$CONSTRUCCION/$f" ] || { echo "package: $CONSTRUCCION/$f is missing: build the launcher first" >&2; exit 1; }
done

campo() { node -p "require('./config/velquora.json')$1"; }
PAQUETE=$(campo .paquete)
ID=$(campo .identificador)
PRODUCTO=$(campo .producto)
CORREO=$(campo ".correoSoporte.replace(/^mailto:/, '')")
WEB=$(campo .servicios.web)
VERSION=$(cat "$CONSTRUCCION/version.txt")
# One date for every file and the archive: the last commit's, so the same sources give the same package.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}
FECHA=$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y-%m-%d)
DEB=$CONSTRUCCION/${PAQUETE}_${VERSION}_amd64.deb

TRABAJO=$(mktemp -d)
trap 'rm -rf "$TRABAJO"' EXIT
# A source tree's layout, as dpkg-shlibdeps and dpkg-gencontrol expect: debian/ and the package's root inside it.
FUENTE=$TRABAJO/fuente
RAIZ=$FUENTE/debian/$PAQUETE
umask 022
mkdir -p "$RAIZ/DEBIAN"

# The packaging files with the configuration's names and the build's version.
rellenar() {
  sed -e "s|@PAQUETE@|$PAQUETE|g" -e "s|@PRODUCTO@|$PRODUCTO|g" -e "s|@CORREO@|$CORREO|g" -e "s|@WEB@|$WEB|g" \
    -e "s|@VERSION@|$VERSION|g" -e "s|@FECHA@|$FECHA|g" "$1"
}

# The program and its supervisor, which it finds beside itself, in the package's own folder; on the PATH through
# a link, which the launcher follows back (/proc/self/exe) to find the supervisor.
LIB=usr/lib/$PAQUETE
for programa in velquora velquora_supervisor; do
  install -D -m 0755 "$CONSTRUCCION/$programa" "$RAIZ/$LIB/$programa"
  strip --strip-unneeded --remove-section=.comment --remove-section=.note "$RAIZ/$LIB/$programa"
done
mkdir -p "$RAIZ/usr/bin"
ln -s "../lib/$PAQUETE/velquora" "$RAIZ/usr/bin/$PAQUETE"

install -D -m 0644 "packaging/$ID.desktop" "$RAIZ/usr/share/applications/$ID.desktop"
rellenar "packaging/$ID.metainfo.xml" | install -D -m 0644 /dev/stdin "$RAIZ/usr/share/metainfo/$ID.metainfo.xml"
# The bundle's icons at their sizes; the 256-pixel one also as a plain 256x256 for menus that ask for that size.
for icono in 32x32:32x32 128x128:128x128 128x128@2x:128x128@2 128x128@2x:256x256; do
  install -D -m 0644 "config/icons/${icono%%:*}.png" "$RAIZ/usr/share/icons/hicolor/${icono##*:}/apps/$ID.png"
done
mkdir -p "$RAIZ/usr/share/man/man1" "$RAIZ/usr/share/doc/$PAQUETE"
rellenar "packaging/$PAQUETE.1" | gzip -9n >"$RAIZ/usr/share/man/man1/$PAQUETE.1.gz"
rellenar packaging/debian/copyright >"$RAIZ/usr/share/doc/$PAQUETE/copyright"
printf '%s (%s) unstable; urgency=medium\n\n  * %s %s.\n\n -- %s <%s>  %s\n' "$PAQUETE" "$VERSION" \
  "$PRODUCTO" "$VERSION" "$PRODUCTO" "$CORREO" "$(date -u -R -d "@$SOURCE_DATE_EPOCH")" >"$FUENTE/debian/changelog"
gzip -9nc "$FUENTE/debian/changelog" >"$RAIZ/usr/share/doc/$PAQUETE/changelog.gz"

# The control file: the libraries both programs link, computed, then the fields and the installed size.
rellenar packaging/debian/control >"$FUENTE/debian/control"
(cd "$FUENTE" && dpkg-shlibdeps -Tdebian/substvars "debian/$PAQUETE/$LIB/velquora" \
  "debian/$PAQUETE/$LIB/velquora_supervisor" &&
  dpkg-gencontrol -p"$PAQUETE" -P"debian/$PAQUETE" -Tdebian/substvars -fdebian/files)
(cd "$RAIZ" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum >DEBIAN/md5sums)
chmod 0644 "$RAIZ/DEBIAN/md5sums"

rm -f "$DEB"
dpkg-deb --root-owner-group -Zxz --build "$RAIZ" "$DEB" >/dev/null
echo "$DEB"
