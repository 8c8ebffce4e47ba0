#!/usr/bin/env bash
# Makes the Debian package of the build and checks it as a Debian user and
# packager would: lintian (pedantic, with infos) finds nothing at all, the
# binaries are hardened, there are no maintainer scripts, the control fields
# read well in `apt show`, the dependencies were worked out from the
# libraries, and it holds the program and its desktop files.  Packaged
# again later it is the same to the byte, and the source package CPack
# offers is made too, without a warning.
#   check_package.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp" >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log"; fail "cpack"; }
debs=("$tmp"/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb"
deb=${debs[0]}

# The same build packaged again later gives the same bytes: the package is
# dated by its changelog, not by the clock (a run two hours on, by faketime).
env -u SOURCE_DATE_EPOCH faketime '+2 hours' cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/later" \
  >"$tmp/cpack-later.log" 2>&1 || { cat "$tmp/cpack-later.log"; fail "cpack, two hours on"; }
cmp "$deb" "$tmp/later/$(basename "$deb")" || fail "two cpack runs two hours apart made different packages"
for log in "$tmp/cpack.log" "$tmp/cpack-later.log"; do
  if grep -i 'warning' "$log"; then fail "cpack warns"; fi
done
# The source package CPack offers is made, and holds no build folder.
cpack --config "$build/CPackSourceConfig.cmake" -B "$tmp/source" >"$tmp/source.log" 2>&1 ||
  { cat "$tmp/source.log"; fail "cpack's source package"; }
if grep -i 'warning' "$tmp/source.log"; then fail "cpack warns on the source package"; fi
tar -tzf "$tmp"/source/*-Source.tar.gz >"$tmp/source.list"
grep -q '/debian/rules$' "$tmp/source.list" || fail "the source package lacks debian/rules"
if grep -E '/(build|build-[^/]*|\.git)/' "$tmp/source.list" | head -3; then fail "the source package holds build or version-control folders"; fi

# The upstream version with a Debian revision, and the packaging's
# changelog says the same.
package_version=$(dpkg-deb -f "$deb" Version)
[[ $package_version =~ ^$version-[1-9][0-9]*$ ]] || fail "Version is '$package_version', not $version-<revision>"
dpkg-deb -x "$deb" "$tmp/root"
top=$(zcat "$tmp/root/usr/share/doc/brask/changelog.Debian.gz" | head -1)
[[ $top == "brask ($package_version) "* ]] || fail "changelog.Debian.gz's top entry is '$top'"

# No maintainer scripts (nor conffiles or triggers): `apt remove` leaves
# nothing behind, and nothing runs as root on install.
control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -v '^$' | sort | tr '\n' ' ')
[ "$control" = "control md5sums " ] || fail "control archive holds: $control"

# Fields that say what they are: a maintainer with an address, a web page,
# a one-line summary and a description apt shows.
maintainer=$(dpkg-deb -f "$deb" Maintainer)
[[ $maintainer =~ ^[^\<\>]+\ \<[^\<\>@\ ]+@[^\<\>@\ ]+\>$ ]] ||
  fail "Maintainer is not 'Name <address>': $maintainer"
[[ $(dpkg-deb -f "$deb" Homepage) =~ ^https://[^[:space:]]+$ ]] || fail "Homepage: $(dpkg-deb -f "$deb" Homepage)"
apt show "$deb" >"$tmp/show" 2>/dev/null || fail "apt show $deb"
summary=$(sed -n 's/^Description: //p' "$tmp/show")
[ -n "$summary" ] && [ ${#summary} -le 80 ] || fail "the summary line is '$summary'"
paragraphs=$(sed -n '/^Description:/,$p' "$tmp/show" | grep -c '^ \.$' || true)
lines=$(sed -n '/^Description:/,$p' "$tmp/show" | grep -c '^ [^.]' || true)
[ "$lines" -ge 4 ] && [ "$paragraphs" -ge 1 ] || fail "the long description is $lines lines in $((paragraphs + 1)) paragraphs"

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

# Every binary hardened as Debian builds: PIE, stack protector, the checked
# libc functions, full RELRO, BIND_NOW.  Not control-flow protection, which
# no binary linked on Debian 12 has (its start files lack the marks), nor,
# but on arm64, branch protection: that is the AArch64 feature (BTI, PAC),
# which Debian 13's hardening-check asks of every binary.
# A binary whose few fortifiable calls have no size the compiler knows has no
# checked call to find: that is said, with the reason, in the package's
# lintian overrides, and only then is the fortify check left out for it.
overrides=$tmp/root/usr/share/lintian/overrides/brask
unasked=(--nocfprotection)
[ "$(dpkg --print-architecture)" = arm64 ] || [[ "$(hardening-check --help 2>&1)" != *--nobranchprotection* ]] ||
  unasked+=(--nobranchprotection)
binaries=0
while IFS= read -r -d '' file; do
  [ "$(head -c4 "$file" | od -An -tx1 | tr -d ' \n')" = 7f454c46 ] || continue
  binaries=$((binaries + 1))
  path=${file#"$tmp/root/"}
  options=("${unasked[@]}")
  grep -qxF "brask: hardening-no-fortify-functions [$path]" "$overrides" 2>/dev/null && options+=(--nofortify)
  hardening-check "${options[@]}" "$file" >"$tmp/hardening.log" 2>&1 ||
    { cat "$tmp/hardening.log"; fail "hardening-check $path"; }
done < <(find "$tmp/root" -type f -print0)
[ $binaries -ge 2 ] || fail "only $binaries binaries in the package"

# lintian, pedantic and with infos, says nothing: not an error, a warning,
# an info nor a hardening tag (what is overridden is shown, with its
# reason, as N:/O: lines).  As root it also says on stderr that root is
# not recommended.
status=0
lintian --pedantic -I --show-overrides "$deb" >"$tmp/lintian.log" 2>"$tmp/lintian.err" || status=$?
cat "$tmp/lintian.log"
[ $status -eq 0 ] || { cat "$tmp/lintian.err"; fail "lintian exited $status"; }
if grep -v -e '^N:' -e '^O:' "$tmp/lintian.log"; then fail "lintian has tags for the package"; fi
echo "package OK"
