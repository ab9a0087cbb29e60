#!/bin/sh
# Installs the Debian packages the build, the program and the tests need.
# Does nothing when everything is already there.
set -eu

PACKAGES="cmake make g++ pkg-config
qt6-base-dev libqt6opengl6-dev qt6-charts-dev qt6-svg-dev
libsqlite3-dev sqlite3 libxlsxwriter-dev fonts-dejavu-core unzip
libpq-dev postgresql
qt6-translations-l10n
pandoc desktop-file-utils clang-format
groff-base"
# --screenshots: also what taking screenshots under a virtual display needs.
if [ "${1:-}" = "--screenshots" ]; then
    PACKAGES="$PACKAGES xvfb xauth imagemagick"
fi

missing=""
for p in $PACKAGES; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    case "$status" in
        *" installed") ;;
        *) missing="$missing $p" ;;
    esac
done

[ -z "$missing" ] && exit 0

echo "Installing:$missing"
if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
# A fresh machine may have no package lists yet; refresh them only when the
# first attempt cannot find what it needs.
if ! $SUDO apt-get install -y --no-install-recommends $missing; then
    $SUDO apt-get update
    $SUDO apt-get install -y --no-install-recommends $missing
fi
