#!/usr/bin/env bash
# CI stage: builds the way a packager or a distribution does -- a fresh build
# directory, a Release build with the default options, no preset -- and
# installs into a scratch DESTDIR.  Any compiler warning fails the stage (the
# plain build does not make warnings errors, so they are looked for in its
# output), as does a file missing from the installed tree.
set -euo pipefail
cd "$(dirname "$0")/../.."

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build=$work/build
stage=$work/stage
prefix=/usr

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$prefix >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; exit 1; }
status=0
cmake --build "$build" -j "${CORVANTH_JOBS:-8}" >"$work/build.log" 2>&1 || status=$?
if [ "$status" -ne 0 ] || grep -q 'warning:' "$work/build.log"; then
  grep -B2 -A12 -E 'warning:|error:' "$work/build.log" || tail -50 "$work/build.log"
  echo "packager: the Release build with default options failed or warned"
  exit 1
fi
DESTDIR=$stage cmake --install "$build" >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }

version=$(sed -n 's/^project(Corvanth VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
# A file of the installed tree; the library directory may be lib, lib64 or
# lib/<multiarch> (GNUInstallDirs).
present() {
  local root=$stage$prefix
  case "$1" in
    lib/*) compgen -G "$root/$1" >/dev/null || compgen -G "$root/lib64/${1#lib/}" >/dev/null ||
      compgen -G "$root/lib/*/${1#lib/}" >/dev/null ;;
    *) [ -e "$root/$1" ] ;;
  esac
}
missing=0
for f in bin/corvanth bin/corvanth-orders bin/corvanth-report \
  lib/libcorvanth.a include/corvanth/exchange/orders.h include/corvanth/util/package_version.h \
  lib/pkgconfig/corvanth.pc lib/cmake/Corvanth/CorvanthConfig.cmake \
  share/man/man1/corvanth.1 share/man/man1/corvanth-orders.1 share/man/man1/corvanth-report.1 \
  share/man/man7/corvanth-rules.7 \
  share/doc/corvanth/exchange-format.md share/doc/corvanth/table-format.md share/doc/corvanth/text-files.md \
  bin/corvanth-server share/man/man1/corvanth-server.1 share/doc/corvanth/server-api.md \
  share/corvanth/pages/index.html share/doc/corvanth/examples/systemd/corvanth-server.service; do
  present "$f" || { echo "packager: not installed: $prefix/$f"; missing=1; }
done
[ "$missing" -eq 0 ] || exit 1
for tool in corvanth-orders corvanth-report corvanth-server; do
  out=$("$stage$prefix/bin/$tool" --version)
  case "$out" in
    "$tool $version "*) ;;
    *) echo "packager: $tool --version says \"$out\", not version $version"; exit 1 ;;
  esac
done
echo "packager: Release build with default options and DESTDIR install: fine"
