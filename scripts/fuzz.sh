#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang into build-fuzz and runs
# each for FUZZ_SECONDS seconds (default 60) on a copy of its seed corpus in
# fuzz/corpus/<target>/. Any finding (a crash, a sanitizer report, a leak, an
# input that runs longer than FUZZ_TIMEOUT seconds) fails the script; the
# input that found it is kept in build-fuzz/fuzz-run/<target>/ and its log
# is printed. FUZZ_TARGETS limits the run to the targets named.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
timeout=${FUZZ_TIMEOUT:-25}
jobs=$(nproc)

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVAN_FUZZ=ON -DORVAN_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$jobs" --target fuzz_all

targets=${FUZZ_TARGETS:-$(ls fuzz/corpus)}
work=$PWD/build-fuzz/fuzz-run
rm -rf "$work"
# The files the targets write on every run, in memory where there is some;
# removed at the end even when a target crashed.
ORVAN_FUZZ_FILES=$(mktemp -d /dev/shm/orvan-fuzz.XXXXXX 2>/dev/null || mktemp -d)
export ORVAN_FUZZ_FILES
trap 'rm -rf "$ORVAN_FUZZ_FILES"' EXIT
failed=()
for target in $targets; do
  dir=$work/$target
  mkdir -p "$dir/corpus"
  cp fuzz/corpus/"$target"/* "$dir/corpus/"
  log=$dir/fuzz.log
  # Run in the files' folder: nothing a target writes lands in the tree.
  if (cd "$ORVAN_FUZZ_FILES" && "$OLDPWD/build-fuzz/bin/fuzz_$target" -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048 -close_fd_mask=1 \
       -print_final_stats=1 -artifact_prefix="$dir/" "$dir/corpus") >"$log" 2>&1; then
    verdict=ok
  else
    verdict=FAILED
    failed+=("$target")
  fi
  runs=$(awk '/stat::number_of_executed_units/ {print $2}' "$log")
  echo "fuzz_$target: $verdict, ${runs:-?} executions in ${seconds}s, corpus $(ls "$dir/corpus" | wc -l) inputs"
  if [ "$verdict" = FAILED ]; then
    tail -n 60 "$log"
    ls "$dir" | grep -E '^(crash|leak|timeout|oom|slow-unit)-' || true
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzzing found faults in: ${failed[*]}" >&2
  exit 1
fi
