#!/usr/bin/env bash
# Builds the Debian package from debian/ as a packager does
# (`dpkg-buildpackage -us -uc -b`, in a copy of the sources) and checks it:
# lintian (pedantic, with infos) finds nothing, a debug-symbols package is
# made beside it, the code was compiled with the distribution's flags
# (dpkg-buildflags: -O2, not CMake's Release -O3), every file is dated by
# the changelog's latest entry (SOURCE_DATE_EPOCH), built again in another
# folder it is the same to the byte, and it holds exactly the files of the
# package CPack makes from the build.
#   check_debian_build.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The sources as a release carries them (no build folders, no version
# control) in folder/brask, built there; the packages land in folder.
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
build_in() {
  local folder=$1
  mkdir -p "$folder/brask"
  if git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1; then
    (cd "$source_dir" && git ls-files -co --exclude-standard -z) | (cd "$source_dir" && tar -c --null -T -) |
      tar -x -C "$folder/brask"
  else
    tar -c -C "$source_dir" --exclude='./build' --exclude='./build-*' . | tar -x -C "$folder/brask"
  fi
  (cd "$folder/brask" && DEB_BUILD_OPTIONS="parallel=$jobs" dpkg-buildpackage -us -uc -b) >"$folder/build.log" 2>&1 ||
    { tail -n 40 "$folder/build.log"; fail "dpkg-buildpackage in $folder"; }
}
build_in "$tmp"

version=$(cd "$tmp/brask" && dpkg-parsechangelog -S Version)
deb=$tmp/brask_${version}_$(dpkg-architecture -qDEB_HOST_ARCH).deb
dbgsym=$tmp/brask-dbgsym_${version}_$(dpkg-architecture -qDEB_HOST_ARCH).deb
[ -f "$deb" ] || fail "no $(basename "$deb"): $(ls "$tmp")"
[ -f "$dbgsym" ] || fail "no debug-symbols package beside it: $(ls "$tmp")"

# The distribution's optimisation level, as the compiler recorded it for
# each unit in the debug symbols; never -O3.
dpkg-deb -x "$dbgsym" "$tmp/dbg"
producers=$(find "$tmp/dbg" -name '*.debug' -exec readelf --debug-dump=info {} + 2>/dev/null |
  grep -A1 'DW_AT_producer' | grep -o -- ' -O[0-9s]' | sort | uniq -c || true)
[ -n "$producers" ] || fail "no compiler options in the debug symbols"
grep -q -- '-O2' <<<"$producers" || fail "not built with -O2: $producers"
if grep -q -- '-O3' <<<"$producers"; then fail "built with CMake's -O3: $producers"; fi

# Every file dated by the changelog's latest entry.
epoch=$(cd "$tmp/brask" && dpkg-parsechangelog -S Timestamp)
newer=$(dpkg-deb --fsys-tarfile "$deb" | tar -tv --full-time | awk -v stamp="$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S')" \
  '{ if ($4 " " $5 > stamp) print $NF }')
[ -z "$newer" ] || fail "files dated after the changelog's entry: $newer"

# The same files as the package CPack makes of the build.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/cpack" >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log"; fail "cpack"; }
diff <(dpkg-deb -c "$deb" | awk '{ print $NF }' | grep -vx './' | sort) \
  <(dpkg-deb -c "$tmp/cpack"/*.deb | awk '{ print $NF }' | grep -vx './' | sort) ||
  fail "dpkg-buildpackage's package and CPack's hold different files"

# The same sources built again, in another folder, give the same bytes.
build_in "$tmp/again/elsewhere"
for made in "$deb" "$dbgsym"; do
  cmp "$made" "$tmp/again/elsewhere/$(basename "$made")" || fail "$(basename "$made") differs when built again elsewhere"
done

# lintian, pedantic and with infos, on what the build made: nothing but
# the overrides, each shown with its reason (N:/O: lines).
status=0
lintian --pedantic -I --show-overrides "$tmp"/brask_*.changes >"$tmp/lintian.log" 2>"$tmp/lintian.err" || status=$?
cat "$tmp/lintian.log"
[ $status -eq 0 ] || { cat "$tmp/lintian.err"; fail "lintian exited $status"; }
if grep -v -e '^N:' -e '^O:' "$tmp/lintian.log"; then fail "lintian has tags for the build"; fi
echo "Debian build OK"
