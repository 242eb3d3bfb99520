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

win() { echo "Z:${1//\//\\}"; }  # a Linux path as the Windows programs see it
now() { echo "$EPOCHREALTIME"; }
settle() {
  sync
  if [ "${FGAC_BENCH_SETTLE:-0}" != 0 ]; then sleep "$FGAC_BENCH_SETTLE"; fi
}
elapsed() { echo "$1 $2" | awk '{printf "%.4f", $2 - $1}'; }
# Seconds one rewrite of a fresh copy of $1 takes.
time_rewrite() {
  cp "$1" "$work/log.log"
  settle
  local t0 t1
  t0=$(now)
  "$WINE64" "$rewrite" "$(win "$work/log.log")" EXP </dev/null >/dev/null
  t1=$(now)
  elapsed "$t0" "$t1"
}
time_copy() {
  rm -f "$work/out.bin"
  settle
  local t0 t1
  t0=$(now)
  "$WINE64" "$copy" "$(win "$1")" "$(win "$work/out.bin")" </dev/null >/dev/null
  t1=$(now)
  rm -f "$work/out.bin"
  elapsed "$t0" "$t1"
}
time_rm() {
  cp "$1" "$work/old.log"
  settle
  local t0 t1
  t0=$(now)
  rm -f "$work/old.log"
  t1=$(now)
  elapsed "$t0" "$t1"
}
median() { sort -g | awk '{v[NR]=$1} END {print (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}'; }
max_rss_kib() {  # of the command "$@"
  /usr/bin/time -v "$@" </dev/null 2>&1 >/dev/null |
    awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}'
}

measure() {  # $1: half|clean
  local master=$work/master-$1.log
  echo "--- 512 MiB export log, CR LF, $1"
  "$WINE64" "$gen" "$(win "$master")" 512 crlf "$1" </dev/null
  local size
  size=$(stat -c %s "$master")
  cat "$master" >/dev/null
  local ratios=() rs=() ds=() i r d ratio
  for i in $(seq "$rounds"); do
    if (( i % 2 )); then r=$(time_rewrite "$master"); d=$(time_copy "$master")
    else d=$(time_copy "$master"); r=$(time_rewrite "$master"); fi
    ratio=$(awk -v r="$r" -v d="$d" 'BEGIN {printf "%.3f", r / d}')
    echo "round $i: rewrite ${r}s  durable copy ${d}s  ratio $ratio"
    ratios+=("$ratio")
    rs+=("$r")
    ds+=("$d")
  done
  local med verdict
  med=$(printf '%s\n' "${ratios[@]}" | median)
  if awk -v m="$med" 'BEGIN {exit !(m <= 1.25)}'; then verdict="met"; else verdict="MISSED"; fi
  echo "median ratio rewrite/durable copy ($1): $med (target <= 1.25): ${verdict}"
  # The order within a pair matters on some disks: shown apart.
  local odd=() even=()
  for i in "${!ratios[@]}"; do
    if (( i % 2 == 0 )); then odd+=("${ratios[$i]}"); else even+=("${ratios[$i]}"); fi
  done
  echo "  median ratio of the pairs timed rewrite first: $(printf '%s\n' "${odd[@]}" | median)," \
    "copy first: $( ((${#even[@]})) && printf '%s\n' "${even[@]}" | median || echo none)"
  local rms=() rm_med with_rm=()
  for i in 1 2 3; do rms+=("$(time_rm "$master")"); done
  rm_med=$(printf '%s\n' "${rms[@]}" | median)
  for i in "${!rs[@]}"; do
    with_rm+=("$(awk -v r="${rs[$i]}" -v d="${ds[$i]}" -v m="$rm_med" 'BEGIN {printf "%.3f", r / (d + m)}')")
  done
  echo "  for information: removing a file of the log's size takes ${rm_med}s here;" \
    "median ratio rewrite/(durable copy + that removal): $(printf '%s\n' "${with_rm[@]}" | median)"

  cp "$master" "$work/log.log"
  sync
  local rss limit
  rss=$(max_rss_kib "$WINE64" "$rewrite" "$(win "$work/log.log")" EXP)
  limit=$(( size * 5 / 4 / 1024 + 16 * 1024 ))
  if [ -n "$rss" ] && (( rss <= limit )); then verdict="within the limit"; else verdict="OVER THE LIMIT"; fi
  echo "peak resident memory of the rewrite ($1): ${rss:-unknown} KiB for a $(( size / 1024 )) KiB log" \
    "(limit ${limit} KiB = 1.25 x log + 16 MiB): ${verdict}"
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
  local s=() b=() i
  for i in 1 2 3; do
    s+=("$(time_rewrite "$work/small.log")")
    b+=("$(time_rewrite "$work/big.log")")
  done
  local ms mb
  ms=$(printf '%s\n' "${s[@]}" | median)
  mb=$(printf '%s\n' "${b[@]}" | median)
  echo "growth 128 -> 512 MiB (crlf $1): ${ms}s -> ${mb}s," \
    "x$(awk -v a="$ms" -v b="$mb" 'BEGIN {printf "%.2f", b / a}') (target <= ~4.4)"
  rm -f "$work/small.log" "$work/big.log"
}
growth half
growth clean
