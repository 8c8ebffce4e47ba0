#!/usr/bin/env bash
# The layer rule stops the configure: in a copy of the sources, each line
# of the table below is added to one file, and configuring must fail with a
# message that names that file; the copy as it is configures.  A layer's
# header included in either spelling, and an outside library's header
# included by a layer that does not name the library itself, both count.
#   check_layers.sh SOURCE_DIR GENERATOR
set -euo pipefail
src=$1
generator=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# file | the line added to it
cases=(
  'system/GlobalSystem.cpp|#include "platform/x11/DisplayOwner.h"'
  'system/GlobalSystem.cpp|#include <platform/x11/DisplayOwner.h>'
  'window/AboutHandlers.cpp|#include <xcb/xcb.h>'
  'window/AboutHandlers.cpp|#include <QtWidgets/QWidget>'
  'platform/runtime/PlainName.cpp|#include <QString>'
  'platform/hold/HoldLink.cpp|#include <X11/Xlib.h>'
  'platform/wayland/Seat.cpp|#include <xcb/xcb.h>'
  'app/stage/Core.cpp|#include <QObject>'
  'app/stage/Core.cpp|#include <window/Layout.h>'
)

copy() {
  rm -rf "$tmp/src"
  mkdir "$tmp/src"
  tar -c -C "$src" --exclude='./build' --exclude='./build-*' --exclude='./.git' . | tar -x -C "$tmp/src"
}
configure() { cmake -S "$tmp/src" -B "$tmp/build" -G "$generator" -DBUILD_TESTING=OFF >"$tmp/configure.log" 2>&1; }

copy
configure || { cat "$tmp/configure.log"; fail "the sources as they are do not configure"; }
for case in "${cases[@]}"; do
  file=${case%%|*}
  line=${case#*|}
  copy
  [ -f "$tmp/src/$file" ] || fail "no $file to add '$line' to"
  printf '%s\n' "$line" >>"$tmp/src/$file"
  rm -rf "$tmp/build"
  if configure; then fail "$file with '$line' configures"; fi
  grep -qF "$file" "$tmp/configure.log" || { cat "$tmp/configure.log"; fail "the failure does not name $file"; }
done
echo "layer rule OK"
