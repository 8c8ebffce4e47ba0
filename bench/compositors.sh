#!/usr/bin/env bash
# The real compositors' rows of the lock benchmark: time from just before exec
# until the window that had the keyboard loses it (labwc and sway send
# wl_keyboard.leave when the session locks), Brask beside swaylock, a fresh
# compositor for every run, the two taking turns in each round, on a still
# desktop and on one that redraws every frame.  Needs labwc, sway, wtype and
# swaylock (Debian 13).  Run by hand:
#
#   bench/compositors.sh [ROUNDS]     (default 31; prints the rows for bench/results.md)
#
# Environment: BUILD (default /work/build-bench), BRASK (default $BUILD/brask),
# COMPOSITORS (default "labwc sway").  Brask starts with a password file of
# its own (a start that locks) and no session bus.
set -euo pipefail

ROUNDS=${1:-31}
HERE=$(cd "$(dirname "$0")" && pwd)
SRC=$(cd "$HERE/.." && pwd)
BUILD=${BUILD:-/work/build-bench}
COMPOSITORS=${COMPOSITORS:-labwc sway}
for tool in $COMPOSITORS wtype swaylock; do
    command -v "$tool" >/dev/null || { echo "compositors.sh: $tool is missing" >&2; exit 2; }
done

# shellcheck source=bench/wayland-common.sh
. "$HERE/wayland-common.sh"
build_and_prepare bench_wayland_leave

echo "- Date: $(date -u '+%Y-%m-%d %H:%M UTC'); machine: $(nproc) CPUs, kernel $(uname -r); $(swaylock --version 2>&1 | head -n 1)"
echo "- Headless (pixman, one output, no input devices, a kept wtype as the keyboard), a fresh compositor for every run; $ROUNDS rounds, the lockers taking turns"
for compositor in $COMPOSITORS; do
    rows=$(XDG_DATA_HOME="$DATA" HOME="$DATA" DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent \
        "$BUILD/bench/bench_wayland_leave" --compositor="$compositor" "$ROUNDS" \
        "brask=$BRASK" "swaylock=swaylock -c 000000")
    echo
    echo "### $("$compositor" --version 2>&1 | head -n 1)"
    echo
    echo "| program | desktop | launch to the focused window's wl_keyboard.leave, ms: median (min–max) | failed runs |"
    echo "|---|---|---|---|"
    echo "$rows" | grep -v '^locked-without-a-frame' | while IFS=$'\t' read -r name desktop median min max failed; do
        echo "| $name | $desktop | $median ($min–$max) | $failed |"
    done
    echo
    for desktop in still redrawing; do
        brask=$(echo "$rows" | awk -F'\t' -v d=$desktop '$1=="brask" && $2==d {print $3" "$4}')
        sway=$(echo "$rows" | awk -F'\t' -v d=$desktop '$1=="swaylock" && $2==d {print $3" "$4}')
        awk -v a="$brask" -v b="$sway" -v d=$desktop 'BEGIN{split(a,x," "); split(b,y," "); printf "- %s desktop, Brask against swaylock: medians %.2f×, minimums %.2f×; medians %+.1f ms\n", d, x[1]/y[1], x[2]/y[2], x[1]-y[1]}'
    done
    echo "- \`locked\` to a locker whose lock surfaces never drew a frame: $(echo "$rows" | awk -F'\t' '$1=="locked-without-a-frame"{print $2}')"
done
