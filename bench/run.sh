#!/usr/bin/env bash
# The log-rewrite benchmark. Builds the bench programs (Release), generates a
# 512 MiB export log and times the rewrite against a durable copy of the same
# bytes, `dd if=LOG of=OUT bs=1M conv=fsync`, alternating the two; prints the
# median of the pairwise ratios, the peak resident memory of the rewrite, and
# how the time grows from a 128 MiB to a 512 MiB log (also with half of the
# lines dropped), and for information what removing the log's old version
# costs on this file system. Generated files are deleted at the end.
#
# Usage: [FGAC_BENCH_SETTLE=SECONDS] bench/run.sh [BUILD_DIR] [ROUNDS]
#        (needs /usr/bin/time: Debian `time`)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench}
rounds=${2:-5}
[ -x /usr/bin/time ] || { echo "bench: /usr/bin/time missing (apt-get install time)"; exit 1; }

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFGAC_TESTS=OFF >/dev/null
cmake --build "$build" -j 2 --target bench_gen_log bench_rewrite >/dev/null
gen=$build/bench/bench_gen_log
rewrite=$build/bench/bench_rewrite

work=$(mktemp -d "${TMPDIR:-/tmp}/fgac-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

now() { echo "$EPOCHREALTIME"; }
# Flushes what the previous run left. FGAC_BENCH_SETTLE=N also waits N
# seconds, for the disk to finish in the background too (on virtual disks
# the timings of dd depend strongly on what ran just before it).
settle() {
  sync
  if [ "${FGAC_BENCH_SETTLE:-0}" != 0 ]; then sleep "$FGAC_BENCH_SETTLE"; fi
}
# Seconds one rewrite of a fresh copy of $1 takes.
time_rewrite() {
  cp "$1" "$work/log.log"
  settle
  local t0 t1
  t0=$(now)
  "$rewrite" "$work/log.log" EXP </dev/null >/dev/null
  t1=$(now)
  echo "$t0 $t1" | awk '{printf "%.4f", $2 - $1}'
}
time_dd() {
  rm -f "$work/out.bin"
  settle
  local t0 t1
  t0=$(now)
  dd if="$1" of="$work/out.bin" bs=1M conv=fsync status=none
  t1=$(now)
  rm -f "$work/out.bin"
  echo "$t0 $t1" | awk '{printf "%.4f", $2 - $1}'
}
median() { sort -g | awk '{v[NR]=$1} END {print (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}'; }

echo "generating a 512 MiB export log (CR LF) ..."
"$gen" "$work/master.log" 512 crlf
size=$(stat -c %s "$work/master.log")
cat "$work/master.log" >/dev/null

ratios=()
rs=()
ds=()
for i in $(seq "$rounds"); do
  if (( i % 2 )); then r=$(time_rewrite "$work/master.log"); d=$(time_dd "$work/master.log")
  else d=$(time_dd "$work/master.log"); r=$(time_rewrite "$work/master.log"); fi
  ratio=$(awk -v r="$r" -v d="$d" 'BEGIN {printf "%.3f", r / d}')
  echo "round $i: rewrite ${r}s  dd ${d}s  ratio $ratio"
  ratios+=("$ratio")
  rs+=("$r")
  ds+=("$d")
done
med=$(printf '%s\n' "${ratios[@]}" | median)
if awk -v m="$med" 'BEGIN {exit !(m <= 1.25)}'; then verdict="met"; else verdict="MISSED"; fi
echo "median ratio rewrite/dd: $med (target <= 1.25): ${verdict}"
# The order within a pair matters on some disks: shown apart.
odd=() even=()
for i in "${!ratios[@]}"; do
  if (( i % 2 == 0 )); then odd+=("${ratios[$i]}"); else even+=("${ratios[$i]}"); fi
done
echo "  median ratio of the pairs timed rewrite first: $(printf '%s\n' "${odd[@]}" | median)," \
  "dd first: $( ((${#even[@]})) && printf '%s\n' "${even[@]}" | median || echo none)"

# For information: replacing the log frees the old version's blocks, which
# dd writing a new file never does. What that costs on this file system:
time_rm() {
  cp "$1" "$work/old.log"
  settle
  local t0 t1
  t0=$(now)
  rm -f "$work/old.log"
  t1=$(now)
  echo "$t0 $t1" | awk '{printf "%.4f", $2 - $1}'
}
rms=()
for i in 1 2 3; do rms+=("$(time_rm "$work/master.log")"); done
rm_med=$(printf '%s\n' "${rms[@]}" | median)
with_rm=()
for i in "${!rs[@]}"; do
  with_rm+=("$(awk -v r="${rs[$i]}" -v d="${ds[$i]}" -v m="$rm_med" 'BEGIN {printf "%.3f", r / (d + m)}')")
done
echo "for information: removing a file of the log's size takes ${rm_med}s here;" \
  "median ratio rewrite/(dd + that removal): $(printf '%s\n' "${with_rm[@]}" | median)"

cp "$work/master.log" "$work/log.log"
sync
rss=$(/usr/bin/time -v "$rewrite" "$work/log.log" EXP </dev/null 2>&1 >/dev/null |
  awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}')
limit=$(( size * 5 / 4 / 1024 + 16 * 1024 ))
if [ -n "$rss" ] && (( rss <= limit )); then verdict="within the limit"; else verdict="OVER THE LIMIT"; fi
echo "peak resident memory: ${rss:-unknown} KiB for a $(( size / 1024 )) KiB log (limit ${limit} KiB = 1.25 x log + 16 MiB): ${verdict}"
rm -f "$work/master.log" "$work/log.log"

growth() {  # $1: lf|crlf, $2: "" or half
  "$gen" "$work/small.log" 128 "$1" $2
  "$gen" "$work/big.log" 512 "$1" $2
  local s=() b=()
  for i in 1 2 3; do
    s+=("$(time_rewrite "$work/small.log")")
    b+=("$(time_rewrite "$work/big.log")")
  done
  local ms mb
  ms=$(printf '%s\n' "${s[@]}" | median)
  mb=$(printf '%s\n' "${b[@]}" | median)
  echo "growth 128 -> 512 MiB ($1 ${2:-typical}): ${ms}s -> ${mb}s, x$(awk -v a="$ms" -v b="$mb" 'BEGIN {printf "%.2f", b / a}') (target <= ~4.4)"
  rm -f "$work/small.log" "$work/big.log"
}
growth crlf ""
growth lf half
