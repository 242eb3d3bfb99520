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

. bench/common.sh
# Seconds one rewrite of a fresh copy of $1 takes.
time_rewrite() {
  cp "$1" "$work/log.log"
  timed "$rewrite" "$work/log.log" EXP
}
time_dd() {
  rm -f "$work/out.bin"
  timed dd if="$1" of="$work/out.bin" bs=1M conv=fsync status=none
  rm -f "$work/out.bin"
}

echo "generating a 512 MiB export log (CR LF) ..."
"$gen" "$work/master.log" 512 crlf
size=$(stat -c %s "$work/master.log")
cat "$work/master.log" >/dev/null

compare_pairs "$work/master.log" "$rounds" dd time_rewrite time_dd

cp "$work/master.log" "$work/log.log"
sync
report_memory "$(max_rss_kib "$rewrite" "$work/log.log" EXP)" "$size"
rm -f "$work/master.log" "$work/log.log"

growth() {  # $1: lf|crlf, $2: "" or half
  "$gen" "$work/small.log" 128 "$1" $2
  "$gen" "$work/big.log" 512 "$1" $2
  report_growth "$work/small.log" "$work/big.log" time_rewrite "$1 ${2:-typical}"
  rm -f "$work/small.log" "$work/big.log"
}
growth crlf ""
growth lf half
