#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR and checks the installed tree
# as the desktop's own tools read it: the desktop entries, the AppStream
# metainfo, the manual page, the icon sizes, and one version everywhere.
#   check_install.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

dest=$tmp/dest
DESTDIR=$dest cmake --install "$build" --prefix /usr >"$tmp/install.log" || { cat "$tmp/install.log"; fail "cmake --install"; }
usr=$dest/usr

for f in bin/brask share/applications/brask.desktop share/brask/autostart/brask.desktop \
         share/metainfo/com.example.brask.metainfo.xml share/man/man1/brask.1.gz \
         share/doc/brask/copyright share/doc/brask/changelog.gz; do
  [ -f "$usr/$f" ] || fail "not installed: $f"
done
[ -x "$usr/bin/brask" ] || fail "bin/brask is not executable"

# Desktop entries: valid, and not even a hint.
for entry in "$usr/share/applications/brask.desktop" "$usr/share/brask/autostart/brask.desktop"; do
  out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate $entry: $out"
  [ -z "$out" ] || fail "desktop-file-validate $entry: $out"
done

# Metainfo: valid by itself, and in the tree (its desktop entry is found).
appstreamcli validate --no-net "$usr/share/metainfo/com.example.brask.metainfo.xml" >"$tmp/as.log" 2>&1 ||
  { cat "$tmp/as.log"; fail "appstreamcli validate"; }
appstreamcli validate-tree --no-net "$dest" >"$tmp/tree.log" 2>&1 ||
  { cat "$tmp/tree.log"; fail "appstreamcli validate-tree"; }

# Manual page: formats without a warning at common widths, and documents
# every option the program's usage lists, and the password file.
for width in 80 40; do
  LC_ALL=C MANWIDTH=$width man --warnings -l "$usr/share/man/man1/brask.1.gz" >"$tmp/man.txt" 2>"$tmp/man.err" ||
    fail "man exited $? at width $width"
  [ ! -s "$tmp/man.err" ] || { cat "$tmp/man.err"; fail "man --warnings at width $width"; }
done
grep -q 'WinBrask.ini' "$tmp/man.txt" || fail "the manual page does not name the password file"
"$usr/bin/brask" --help >"$tmp/usage.txt" || fail "brask --help exited $?"
options=$(grep -oE -- '--[a-z][a-z-]*' "$tmp/usage.txt" | sort -u)
[ -n "$options" ] || fail "brask --help lists no option"
for option in $options; do
  grep -qF -- "$option" "$tmp/man.txt" || fail "the manual page does not document $option"
done

# Bash completion: where bash-completion looks for a command's completion
# (loaded when `brask` is first completed), offering exactly the options the
# usage lists, and only as the first word.
completion=$usr/share/bash-completion/completions/brask
[ -f "$completion" ] || fail "no bash completion at share/bash-completion/completions/brask"
all_options=$(grep -oE -- '(^|[[:space:][|])--?[a-zA-Z][a-z-]*' "$tmp/usage.txt" | grep -oE -- '--?[a-zA-Z][a-z-]*' | sort -u | tr '\n' ' ')
complete_word() {   # complete_word WORD... : what completing the last word offers
  bash --norc -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    $(complete -p brask | sed -n "s/.*-F \([^ ]*\) .*/\1/p") brask "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    [ ${#COMPREPLY[@]} -eq 0 ] || printf "%s\n" "${COMPREPLY[@]}"' completion "$completion" "$@" | sort -u | tr '\n' ' '
}
offered=$(complete_word brask '')
[ "$offered" = "$all_options" ] || fail "the completion offers '$offered', the usage lists '$all_options'"
[ "$(complete_word brask --v)" = "--version " ] || fail "brask --v completes to '$(complete_word brask --v)'"
[ "$(complete_word brask --lock '')" = "" ] || fail "a second option is offered after --lock"

# Icons: a PNG of the size its folder names, for every theme size.
for size in 16 32 48 64 128; do
  png=$usr/share/icons/hicolor/${size}x${size}/apps/brask.png
  [ -f "$png" ] || fail "no ${size}x${size} icon"
  [ "$(od -An -tx1 -N8 "$png" | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$png is not a PNG"
  dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{ print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8 }')
  [ "$dims" = "${size}x${size}" ] || fail "$png is $dims"
done

# The installed program runs from the installed tree: the executable
# prints its version without a display, and it loads the program library
# from lib/brask/ beside its own folder, every library of which resolves.
# (--lock loads the library before it needs a display.)
lib=$usr/lib/brask/libbrask.so
[ -f "$lib" ] || fail "not installed: lib/brask/libbrask.so"
[ "$(env -u DISPLAY "$usr/bin/brask" --version)" = "brask $version" ] || fail "brask --version is not 'brask $version'"
if ldd "$lib" | grep -q 'not found'; then ldd "$lib"; fail "libbrask.so has unresolved libraries"; fi
mkdir -m 700 "$tmp/home" "$tmp/runtime"
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$tmp/home" XDG_DATA_HOME="$tmp/home/data" XDG_RUNTIME_DIR="$tmp/runtime" \
  LD_DEBUG=files timeout 60 "$usr/bin/brask" --lock >/dev/null 2>"$tmp/loader.log" || true
grep -qF "file=$usr/bin/../lib/brask/libbrask.so [0];  dynamically loaded by $usr/bin/brask" "$tmp/loader.log" ||
  { grep -F -e libbrask -e 'brask:' "$tmp/loader.log" >&2; fail "the installed brask did not load its installed library"; }

# One version: the manual page, the metainfo's newest release and the
# changelog's top entry carry the project's version.
grep -q "^\.TH BRASK 1 .*\"brask $version\"" <(zcat "$usr/share/man/man1/brask.1.gz") ||
  fail "the manual page is not for brask $version"
first_release=$(grep -o '<release version="[^"]*"' "$usr/share/metainfo/com.example.brask.metainfo.xml" | head -1)
[ "$first_release" = "<release version=\"$version\"" ] || fail "metainfo's newest release: $first_release"
[ "$(zcat "$usr/share/doc/brask/changelog.gz" | head -1 | cut -d' ' -f2)" = "($version)" ] ||
  fail "the changelog's top entry is not $version"

echo "installed tree OK"
