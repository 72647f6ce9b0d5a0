#!/usr/bin/env bash
# Times whole runs of build/keldrun on synthetic mail systems of growing size,
# so that a cost that grows faster than the system shows at once.
#
#   bench/run-bench.sh [BUILD_DIR] [COMMAND...]
#
# Default: build/ and the command DELETE (read, check, exit path; nothing to
# delete in these systems). Each size runs three times, each time on a fresh
# copy of the generated system; the best elapsed time and the best processor
# time (user + system) count.
#
# REQUESTS=n puts n request mails into the netmail folder (gensystem.py
# --requests), for timing SCAN:  REQUESTS=100 bench/run-bench.sh build SCAN
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
shift || true
command=("$@")
[ ${#command[@]} -gt 0 ] || command=(DELETE)
keldrun="$(cd "$build" && pwd)/keldrun"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

printf '%8s %6s %6s %9s %9s %s\n' areas links nodes elapsed cpu exit
TIMEFORMAT='%R %U %S'
for areas in 2500 5000 10000 20000; do
    system="$work/sys-$areas"
    python3 "$here/gensystem.py" "$system.orig" --areas "$areas" --links 20 --nodes 500 \
        --requests "${REQUESTS:-0}"
    best=""
    bestCpu=""
    for _ in 1 2 3; do
        rm -rf "$system" && cp -a "$system.orig" "$system"
        set +e
        times=$( { time (cd "$system" && TMPDIR="$work" "$keldrun" "${command[@]}" >/dev/null 2>&1); } 2>&1 )
        code=$?
        set -e
        read -r real user sys <<<"$times"
        cpu=$(echo "$user + $sys" | bc)
        if [ -z "$best" ] || [ "$(echo "$real < $best" | bc)" = 1 ]; then best=$real; fi
        if [ -z "$bestCpu" ] || [ "$(echo "$cpu < $bestCpu" | bc)" = 1 ]; then bestCpu=$cpu; fi
    done
    printf '%8d %6d %6d %9.3f %9.3f %s\n' "$areas" 20 500 "$best" "$bestCpu" "$code"
done
