#!/usr/bin/env bash
# Makes the Debian package of the build and checks it: lintian finds no
# error, the dependencies were worked out from the libraries, and it holds
# the program and its desktop files.
#   check_package.sh BUILD_DIR
set -euo pipefail
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp" >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log"; fail "cpack"; }
debs=("$tmp"/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb"
deb=${debs[0]}

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libqt6gui6 libx11-6 libc6; do
  grep -qw "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
dpkg-deb -c "$deb" | awk '{ print $NF }' >"$tmp/contents"
for f in ./usr/bin/brask ./usr/lib/brask/libbrask.so ./usr/share/applications/brask.desktop \
         ./usr/share/man/man1/brask.1.gz ./usr/share/icons/hicolor/128x128/apps/brask.png \
         ./usr/share/doc/brask/copyright; do
  grep -qxF "$f" "$tmp/contents" || fail "the package lacks $f"
done

# lintian fails on errors; warnings and infos are shown, not failed.  As
# root it also says on stderr that root is not recommended.
status=0
lintian --pedantic "$deb" >"$tmp/lintian.log" 2>"$tmp/lintian.err" || status=$?
cat "$tmp/lintian.log"
[ $status -eq 0 ] || { cat "$tmp/lintian.err"; fail "lintian exited $status"; }
echo "package OK"
