#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, replays the kept regression inputs, and fuzzes
# for FUZZ_SECONDS (default 60) in all, shared between the map reader (from
# seeds made by the map-file builder; what the others leave), the router on
# damaged street maps (a fifth, from the seeds kept in fuzz/seeds/rmf_route,
# each of which damages the map; the run fails when no input damaged it), the
# settings file readers (two fifteenths), the NMEA sentence parser and the
# description template expanders (a tenth each) and, three tenths between
# them, the route-file reader, the registry file, the point-of-interest tags
# files, the string catalogue's shared table, the screen reader's queues, the
# places and the address databases as the database server reads them, and
# the requests other processes send to the window system's socket (each from
# the inputs kept in fuzz/seeds/<target>). New crashing inputs are left in
# build/fuzz/findings.
#   FUZZ_SECONDS=600 bash scripts/fuzz.sh     # a longer run by hand
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${FUZZ_BUILD_DIR:-build/fuzz}
seconds=${FUZZ_SECONDS:-60}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTIRVANE_FUZZ=ON -DTIRVANE_TESTS=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
cmake --build "$build" --target rmf_reader_fuzz rmf_route_fuzz settings_files_fuzz nmea_sentence_fuzz \
  description_templates_fuzz route_file_fuzz registry_file_fuzz poi_tags_file_fuzz catalog_table_fuzz \
  reader_queues_fuzz places_database_fuzz address_database_fuzz window_requests_fuzz rmfbuild-cli

seeds="$build/seeds/rmf_reader"
corpus="$build/corpus/rmf_reader"
findings="$build/findings"
mkdir -p "$seeds" "$corpus" "$findings"
# Seeds: small grids of each form (plain, compressed, wide entries, one index
# entry per tile) and at two levels.
i=0
for form in "" "--compressed" "--wide-entries" "--run-per-tile" "--compressed --wide-entries"; do
  for level in 2 7; do
    i=$((i + 1))
    # shellcheck disable=SC2086
    "$build/bin/rmfbuild" --grid "$level" 12 3 "$i" "$seeds/grid$i.rmf" $form > /dev/null
  done
done

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The readers that share three tenths of the time, each from its kept inputs.
small_targets="route_file registry_file poi_tags_file catalog_table reader_queues places_database address_database
  window_requests"
for target in rmf_reader rmf_route settings_files nmea_sentence description_templates $small_targets; do
  regressions=fuzz/regressions/$target
  if compgen -G "$regressions/*" > /dev/null; then
    echo "replaying $(ls "$regressions" | wc -l) kept inputs of $target"
    "$build/bin/${target}_fuzz" -runs=0 "$regressions"/*
  fi
done
if [ "$seconds" -gt 0 ]; then
  route_seconds=$((seconds / 5))
  settings_seconds=$((seconds * 2 / 15))
  nmea_seconds=$((seconds / 10))
  templates_seconds=$((seconds / 10))
  small_count=$(echo $small_targets | wc -w)
  small_seconds=$((seconds * 3 / (10 * small_count)))
  reader_seconds=$((seconds - route_seconds - settings_seconds - nmea_seconds - templates_seconds -
    small_count * small_seconds))
  "$build/bin/rmf_reader_fuzz" -max_total_time="$reader_seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$findings/" -print_final_stats=1 "$corpus" "$seeds"
  if [ "$route_seconds" -gt 0 ]; then
    route_corpus="$build/corpus/rmf_route"
    mkdir -p "$route_corpus"
    "$build/bin/rmf_route_fuzz" -max_total_time="$route_seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$findings/" -print_final_stats=1 "$route_corpus" fuzz/seeds/rmf_route 2>&1 |
      tee "$build/rmf_route.log"
    # The target's own count at exit: a run that never damaged the map
    # fuzzed nothing but the undamaged one.
    counts=$(grep '^rmf_route: ' "$build/rmf_route.log" | tail -n 1)
    echo "$counts"
    damaged=$(echo "$counts" | sed -n 's/^rmf_route: [0-9]* inputs, \([0-9]*\) damaged.*/\1/p')
    if [ -z "$damaged" ] || [ "$damaged" -eq 0 ]; then
      echo "the router fuzz run damaged no map" >&2
      exit 1
    fi
  fi
  if [ "$settings_seconds" -gt 0 ]; then
    settings_corpus="$build/corpus/settings_files"
    mkdir -p "$settings_corpus"
    "$build/bin/settings_files_fuzz" -max_total_time="$settings_seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$findings/" -print_final_stats=1 "$settings_corpus"
  fi
  if [ "$nmea_seconds" -gt 0 ]; then
    nmea_corpus="$build/corpus/nmea_sentence"
    mkdir -p "$nmea_corpus"
    "$build/bin/nmea_sentence_fuzz" -max_total_time="$nmea_seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=10240 -artifact_prefix="$findings/" -print_final_stats=1 "$nmea_corpus" fuzz/seeds/nmea_sentence
  fi
  if [ "$templates_seconds" -gt 0 ]; then
    templates_corpus="$build/corpus/description_templates"
    mkdir -p "$templates_corpus"
    "$build/bin/description_templates_fuzz" -max_total_time="$templates_seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=10240 -artifact_prefix="$findings/" -print_final_stats=1 "$templates_corpus" \
      fuzz/seeds/description_templates
  fi
  if [ "$small_seconds" -gt 0 ]; then
    for target in $small_targets; do
      target_corpus="$build/corpus/$target"
      mkdir -p "$target_corpus"
      "$build/bin/${target}_fuzz" -max_total_time="$small_seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len=65536 -artifact_prefix="$findings/" -print_final_stats=1 "$target_corpus" "fuzz/seeds/$target"
    done
  fi
fi
