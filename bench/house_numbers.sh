#!/usr/bin/env bash
# The converter's cost and where am I's time per call, before and after a
# change of the converter, side by side (by hand, not in CI):
#
#   bash bench/house_numbers.sh [--runs N] [--rounds R] [--cpu C] [--callgrind STRIDE] [--keep DIR] \
#        BEFORE_BUILD AFTER_BUILD
#
# BEFORE_BUILD and AFTER_BUILD are Release build trees configured with
# -DTIRVANE_BENCHMARKS=ON. BEFORE_BUILD needs only the converter
# (target osm2rmf-cli); AFTER_BUILD also the targets osm2rmf_measure,
# where_am_i_bench and engine_where_am_i_bench.
#
# 1. Each extract of data/osm (the demo extract and West Oakland) is
#    converted N times (default 3) by each build's osm2rmf in turn
#    (bench/osm2rmf_measure.cpp): median wall time, peak memory of the
#    converter's process, and the bytes of each file written, with the
#    ratio after/before.
# 2. Where am I on the two demo maps so written, with AFTER_BUILD's
#    benchmarks (one map engine and one navigation engine, so only the maps
#    differ): IMap::GetLocationDetails "ALL" (where_am_i_bench) and the
#    engine's where am I (engine_where_am_i_bench) at every address node of
#    the demo extract. Both run on one CPU (default 2, see bench/README.md)
#    in R rounds (default 3) of before then after; the figures are the
#    medians over the rounds of each run's median per call, and the ratio.
#    The share of calls telling the node's own house number comes along.
# 3. With --callgrind STRIDE, the same calls at every STRIDE-th address node
#    under callgrind, counting only the instructions of the calls: the
#    instructions per call do not move with the machine's load.
#
# --keep DIR keeps the maps and logs in DIR (default: a temporary folder,
# removed at the end).
set -euo pipefail

runs=3
rounds=3
cpu=2
callgrind_stride=0
keep=""
while [[ $# -gt 2 ]]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    --cpu) cpu="$2"; shift 2 ;;
    --callgrind) callgrind_stride="$2"; shift 2 ;;
    --keep) keep="$2"; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
if [[ $# -ne 2 ]]; then
  sed -n '2,30p' "$0" >&2
  exit 2
fi
before=$(cd "$1" && pwd)/bin
after=$(cd "$2" && pwd)/bin
repo=$(cd "$(dirname "$0")/.." && pwd)

for program in "$before/osm2rmf" "$after/osm2rmf" "$after/osm2rmf_measure" "$after/where_am_i_bench" \
               "$after/engine_where_am_i_bench"; do
  if [[ ! -x "$program" ]]; then
    echo "missing $program (build it in a Release tree with -DTIRVANE_BENCHMARKS=ON)" >&2
    exit 2
  fi
done

if [[ -n "$keep" ]]; then
  work="$keep"
  mkdir -p "$work"
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/house-numbers-XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi

echo "before: $before"
echo "after:  $after"
echo

# 1. Conversion.
demo_extract="$repo/data/osm/neubrandenburg.osm.bz2"
for extract in "$demo_extract" "$repo/data/osm/west-oakland.osm"; do
  case "$extract" in
    *neubrandenburg*) name=Neubrandenburg; dir="$work/neubrandenburg" ;;
    *) name=WestOakland; dir="$work/west-oakland" ;;
  esac
  echo "== conversion of $(basename "$extract"): before, after, after/before"
  "$after/osm2rmf_measure" --runs "$runs" "$extract" "$name" "$dir" "$before/osm2rmf" "$after/osm2rmf" |
    grep -v '^converter\|^extract'
  echo
done

# The value of a counter (or field) of the first benchmark in a JSON report.
field() {
  awk -v key="\"$2\"" -F': *' '$1 ~ key"$" { gsub(/[ ,]/, "", $2); print $2; exit }' "$1"
}

median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2];
                   else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

ratio() {
  awk -v b="$1" -v a="$2" 'BEGIN { if (b > 0) printf "x%.3f", a / b; else print "-" }'
}

maps=("$work/neubrandenburg/0/Neubrandenburg.rmf" "$work/neubrandenburg/1/Neubrandenburg.rmf")
sides=(before after)

# One benchmark run on one map; the JSON report goes to $3.
run_bench() {
  local program="$1" map="$2" report="$3"
  WHERE_BENCH_MAP="$map" WHERE_BENCH_OSM="$demo_extract" \
    taskset -c "$cpu" "$after/$program" --benchmark_format=json >"$report" 2>"$report.err"
  if grep -q '"error_occurred": true' "$report"; then
    echo "$program failed on $map: $(field "$report" error_message)" >&2
    exit 1
  fi
}

# 2. Where am I, timed.
for program in where_am_i_bench engine_where_am_i_bench; do
  echo "== $program on the demo map, CPU $cpu, $rounds rounds: before, after, after/before"
  for ((round = 1; round <= rounds; ++round)); do
    for side in 0 1; do
      run_bench "$program" "${maps[$side]}" "$work/$program.${sides[$side]}.$round.json"
    done
  done
  counters=(median_us p95_us mean_us)
  [[ $program == where_am_i_bench ]] && counters+=(street_equal_share number_equal_share number_within_10_share)
  [[ $program == engine_where_am_i_bench ]] && counters+=(sentence_share)
  printf 'calls per run %.0f\n' "$(field "$work/$program.after.1.json" calls)"
  for counter in "${counters[@]}"; do
    values=()
    for side in before after; do
      values+=("$(for f in "$work/$program.$side".*.json; do field "$f" "$counter"; done | median)")
    done
    printf '%-32s %.4g %.4g %s\n' "$counter" "${values[0]}" "${values[1]}" "$(ratio "${values[0]}" "${values[1]}")"
  done
  echo
done

# 3. Where am I, counted.
if [[ "$callgrind_stride" -gt 0 ]]; then
  if ! command -v valgrind >/dev/null; then
    echo "--callgrind: valgrind is not installed" >&2
    exit 2
  fi
  for program in where_am_i_bench engine_where_am_i_bench; do
    echo "== $program under callgrind, every ${callgrind_stride}th address: instructions per call," \
         "before, after, after/before"
    values=()
    for side in 0 1; do
      out="$work/$program.${sides[$side]}.callgrind"
      WHERE_BENCH_STRIDE="$callgrind_stride" WHERE_BENCH_MAP="${maps[$side]}" WHERE_BENCH_OSM="$demo_extract" \
        valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out" \
        "$after/$program" --benchmark_format=json >"$out.json" 2>"$out.err"
      calls=$(field "$out.json" calls)
      instructions=$(awk '/^totals:/ { print $2; exit }' "$out")
      values+=("$(awk -v i="$instructions" -v c="$calls" 'BEGIN { printf "%.0f", i / c }')")
    done
    printf 'calls per run %.0f\n' "$calls"
    printf '%-32s %s %s %s\n' instructions_per_call "${values[0]}" "${values[1]}" "$(ratio "${values[0]}" "${values[1]}")"
    echo
  done
fi
