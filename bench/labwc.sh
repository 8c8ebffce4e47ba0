#!/usr/bin/env bash
# The labwc row of the lock benchmark: time from just before exec until the
# window that had the keyboard loses it (labwc sends wl_keyboard.leave when
# the session locks), Brask beside swaylock, a fresh labwc for every run,
# the two taking turns in each round.  Needs labwc, wtype and swaylock
# (Debian 13).  Run by hand:
#
#   bench/labwc.sh [ROUNDS]          (default 31; prints the row for bench/results.md)
#
# Environment: BUILD (default /work/build-bench), BRASK (default $BUILD/brask).
# Brask starts with a password file of its own (a start that locks) and no
# session bus.
set -euo pipefail

ROUNDS=${1:-31}
HERE=$(cd "$(dirname "$0")" && pwd)
SRC=$(cd "$HERE/.." && pwd)
BUILD=${BUILD:-/work/build-bench}
for tool in labwc wtype swaylock; do
    command -v "$tool" >/dev/null || { echo "labwc.sh: $tool is missing" >&2; exit 2; }
done

# shellcheck source=bench/wayland-common.sh
. "$HERE/wayland-common.sh"
build_and_prepare bench_labwc_leave

rows=$(XDG_DATA_HOME="$DATA" HOME="$DATA" DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent \
    "$BUILD/bench/bench_labwc_leave" "$ROUNDS" "brask=$BRASK" "swaylock=swaylock -c 000000")

echo "- Date: $(date -u '+%Y-%m-%d %H:%M UTC'); machine: $(nproc) CPUs, kernel $(uname -r); $(labwc --version | head -n 1), $(swaylock --version 2>&1 | head -n 1)"
echo "- labwc headless (pixman, one output, no input devices, a kept wtype as the keyboard), a fresh one for every run; $ROUNDS rounds, the lockers taking turns"
echo
echo "| program | launch to the focused window's wl_keyboard.leave, ms: median (min–max) | failed runs |"
echo "|---|---|---|"
echo "$rows" | grep -v '^locked-without-a-frame' | while IFS=$'\t' read -r name median min max failed; do
    echo "| $name | $median ($min–$max) | $failed |"
done
echo
brask=$(echo "$rows" | awk -F'\t' '$1=="brask"{print $2" "$3}')
sway=$(echo "$rows" | awk -F'\t' '$1=="swaylock"{print $2" "$3}')
awk -v a="$brask" -v b="$sway" 'BEGIN{split(a,x," "); split(b,y," "); printf "- Brask against swaylock: medians %.2f×, minimums %.2f×\n", x[1]/y[1], x[2]/y[2]}'
echo "- labwc says \`locked\` to a locker whose lock surfaces never drew a frame: $(echo "$rows" | awk -F'\t' '$1=="locked-without-a-frame"{print $2}')"
