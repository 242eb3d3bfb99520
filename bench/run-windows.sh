#!/usr/bin/env bash
# The log-rewrite benchmark of the Windows build, under wine. Builds the bench
# programs (mingw-w64, Release), generates 512 MiB export logs with CR LF line
# ends (half of the lines warnings, and a clean one without any) and times,
# alternating in one run, the rewrite (bench_rewrite.exe: the program's log
# rewrite through the real Windows file layer) against a durable copy of the
# same bytes (bench_durable_copy.exe: 1 MiB pieces, FlushFileBuffers at the
# end), both under wine. Prints the median of the pairwise ratios, the peak
# resident memory of the rewrite (with what wine alone takes, for scale), and
# how the time grows from a 128 MiB to a 512 MiB log. Targets: rewrite at
# most 1.25 x the durable copy; peak memory at most 1.25 x the log + 16 MiB.
# For information it also shows what removing a file of the log's size costs
# here: replacing the log frees the old version's blocks, which the copy to
# a new file never does.
# Generated files are deleted at the end.
#
# Usage: [FGAC_BENCH_SETTLE=SECONDS] bench/run-windows.sh [BUILD_DIR] [ROUNDS]
#        (needs /usr/bin/time: Debian `time`; wine64 and mingw-w64 as for the
#        windows preset)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build/bench-windows}
rounds=${2:-5}
[ -x /usr/bin/time ] || { echo "bench: /usr/bin/time missing (apt-get install time)"; exit 1; }

. scripts/wine-env.sh "$root/$build"
wine_start
work=$(mktemp -d "${TMPDIR:-/tmp}/fgac-bench-win.XXXXXX")
trap 'rm -rf "$work"; wine_stop' EXIT

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFGAC_TESTS=OFF \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$build" -j 2 --target bench_gen_log bench_rewrite bench_durable_copy >/dev/null
gen=$build/bench/bench_gen_log.exe
rewrite=$build/bench/bench_rewrite.exe
copy=$build/bench/bench_durable_copy.exe

. bench/common.sh
win() { echo "Z:${1//\//\\}"; }  # a Linux path as the Windows programs see it
# Seconds one rewrite of a fresh copy of $1 takes.
time_rewrite() {
  cp "$1" "$work/log.log"
  timed "$WINE64" "$rewrite" "$(win "$work/log.log")" EXP
}
time_copy() {
  rm -f "$work/out.bin"
  timed "$WINE64" "$copy" "$(win "$1")" "$(win "$work/out.bin")"
  rm -f "$work/out.bin"
}

measure() {  # $1: half|clean
  local master=$work/master-$1.log
  echo "--- 512 MiB export log, CR LF, $1"
  "$WINE64" "$gen" "$(win "$master")" 512 crlf "$1" </dev/null
  local size
  size=$(stat -c %s "$master")
  cat "$master" >/dev/null
  compare_pairs "$master" "$rounds" "durable copy" time_rewrite time_copy "$1"

  cp "$master" "$work/log.log"
  sync
  report_memory "$(max_rss_kib "$WINE64" "$rewrite" "$(win "$work/log.log")" EXP)" \
    "$size" "$1"
  rm -f "$master" "$work/log.log"
}

# What wine itself takes to run a program that does next to nothing.
: >"$work/empty"
echo "for scale: wine running the copy of an empty file peaks at" \
  "$(max_rss_kib "$WINE64" "$copy" "$(win "$work/empty")" "$(win "$work/empty.out")") KiB"

measure half
measure clean

growth() {  # $1: half|clean
  "$WINE64" "$gen" "$(win "$work/small.log")" 128 crlf "$1" </dev/null
  "$WINE64" "$gen" "$(win "$work/big.log")" 512 crlf "$1" </dev/null
  report_growth "$work/small.log" "$work/big.log" time_rewrite "crlf $1"
  rm -f "$work/small.log" "$work/big.log"
}
growth half
growth clean
