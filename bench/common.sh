# Sourced by the benchmark scripts: timing, medians and the reports that the
# native and the Windows benchmark share. Needs $work (a scratch directory).

now() { echo "$EPOCHREALTIME"; }
# Flushes what the previous run left. FGAC_BENCH_SETTLE=N also waits N
# seconds, for the disk to finish in the background too (on virtual disks
# the timings of a durable copy depend strongly on what ran just before it).
settle() {
  sync
  if [ "${FGAC_BENCH_SETTLE:-0}" != 0 ]; then sleep "$FGAC_BENCH_SETTLE"; fi
}
elapsed() { echo "$1 $2" | awk '{printf "%.4f", $2 - $1}'; }
# Seconds the command "$@" takes, after settling.
timed() {
  settle
  local t0 t1
  t0=$(now)
  "$@" </dev/null >/dev/null
  t1=$(now)
  elapsed "$t0" "$t1"
}
median() { sort -g | awk '{v[NR]=$1} END {print (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}'; }
max_rss_kib() {  # of the command "$@"
  /usr/bin/time -v "$@" </dev/null 2>&1 >/dev/null |
    awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}'
}
# Seconds removing a copy of $1 takes: replacing the log frees the old
# version's blocks, which a copy to a new file never does.
time_rm() {
  cp "$1" "$work/old.log"
  timed rm -f "$work/old.log"
}

# compare_pairs LOG ROUNDS BASELINE_NAME TIME_REWRITE TIME_BASELINE [LABEL]
# Times the rewrite of LOG against the baseline in ROUNDS alternating pairs
# (TIME_* are functions printing the seconds one run of LOG takes) and prints
# the median of the pairwise ratios against the 1.25 target, the medians by
# order within a pair, and for information the ratio with the cost of a
# removal added to the baseline.
compare_pairs() {
  local log=$1 rounds=$2 base=$3 time_rewrite=$4 time_base=$5 label=${6:+ ($6)}
  local ratios=() rs=() ds=() i r d ratio
  for i in $(seq "$rounds"); do
    if (( i % 2 )); then r=$($time_rewrite "$log"); d=$($time_base "$log")
    else d=$($time_base "$log"); r=$($time_rewrite "$log"); fi
    ratio=$(awk -v r="$r" -v d="$d" 'BEGIN {printf "%.3f", r / d}')
    echo "round $i: rewrite ${r}s  $base ${d}s  ratio $ratio"
    ratios+=("$ratio")
    rs+=("$r")
    ds+=("$d")
  done
  local med verdict
  med=$(printf '%s\n' "${ratios[@]}" | median)
  if awk -v m="$med" 'BEGIN {exit !(m <= 1.25)}'; then verdict="met"; else verdict="MISSED"; fi
  echo "median ratio rewrite/$base$label: $med (target <= 1.25): ${verdict}"
  # The order within a pair matters on some disks: shown apart.
  local odd=() even=()
  for i in "${!ratios[@]}"; do
    if (( i % 2 == 0 )); then odd+=("${ratios[$i]}"); else even+=("${ratios[$i]}"); fi
  done
  echo "  median ratio of the pairs timed rewrite first: $(printf '%s\n' "${odd[@]}" | median)," \
    "$base first: $( ((${#even[@]})) && printf '%s\n' "${even[@]}" | median || echo none)"
  local rms=() rm_med with_rm=()
  for i in 1 2 3; do rms+=("$(time_rm "$log")"); done
  rm_med=$(printf '%s\n' "${rms[@]}" | median)
  for i in "${!rs[@]}"; do
    with_rm+=("$(awk -v r="${rs[$i]}" -v d="${ds[$i]}" -v m="$rm_med" 'BEGIN {printf "%.3f", r / (d + m)}')")
  done
  echo "  for information: removing a file of the log's size takes ${rm_med}s here;" \
    "median ratio rewrite/($base + that removal): $(printf '%s\n' "${with_rm[@]}" | median)"
}

# report_memory RSS_KIB LOG_BYTES [LABEL]: the peak against 1.25 x log + 16 MiB.
report_memory() {
  local rss=$1 size=$2 label=${3:+ ($3)} limit verdict
  limit=$(( size * 5 / 4 / 1024 + 16 * 1024 ))
  if [ -n "$rss" ] && (( rss <= limit )); then verdict="within the limit"; else verdict="OVER THE LIMIT"; fi
  echo "peak resident memory of the rewrite$label: ${rss:-unknown} KiB for a $(( size / 1024 )) KiB log" \
    "(limit ${limit} KiB = 1.25 x log + 16 MiB): ${verdict}"
}

# report_growth SMALL BIG TIME_REWRITE LABEL: how the rewrite's time grows
# from the 128 MiB log SMALL to the 512 MiB log BIG (medians of three).
report_growth() {
  local small=$1 big=$2 time_rewrite=$3 label=$4 s=() b=() i ms mb
  for i in 1 2 3; do
    s+=("$($time_rewrite "$small")")
    b+=("$($time_rewrite "$big")")
  done
  ms=$(printf '%s\n' "${s[@]}" | median)
  mb=$(printf '%s\n' "${b[@]}" | median)
  echo "growth 128 -> 512 MiB ($label): ${ms}s -> ${mb}s," \
    "x$(awk -v a="$ms" -v b="$mb" 'BEGIN {printf "%.2f", b / a}') (target <= ~4.4)"
}
