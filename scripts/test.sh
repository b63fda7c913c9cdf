#!/usr/bin/env bash
# Builds the project and runs the whole test suite, then the same again with
# AddressSanitizer and UndefinedBehaviorSanitizer, the threaded tests with
# ThreadSanitizer, and every fuzz target for a bounded time (scripts/fuzz.sh,
# FUZZ_SECONDS each), and last the Windows builds' tests under Wine
# (scripts/windows.sh test). SKIP_SANITIZERS=1 leaves out the sanitizer
# legs, SKIP_FUZZ=1 the fuzzing, SKIP_WINDOWS=1 the Windows leg. Prints the time of every leg at the end and exits
# non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
timings=()
leg() {
  local name=$1
  shift
  local begin=$SECONDS
  echo "=== $name"
  "$@"
  timings+=("$name: $((SECONDS - begin)) s")
}
report() {
  echo "=== times"
  for line in "${timings[@]}"; do echo "  $line"; done
}
trap report EXIT

plain() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build build -j "$jobs"
  (cd build && ctest --output-on-failure -j "$jobs")
}

address() {
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVAN_SANITIZE=ON -DORVAN_BENCH=OFF
  cmake --build build-asan -j "$jobs"
  (cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
     ctest --output-on-failure -j "$jobs")
}

# Only the programs labelled "threads" are built and run here.
threads() {
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVAN_SANITIZE_THREAD=ON -DORVAN_BENCH=OFF
  cmake --build build-tsan -j "$jobs" --target threaded_tests
  (cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
     ctest --output-on-failure -j "$jobs" -L threads)
}

leg deps scripts/deps.sh
leg build-and-test plain
if [ "${SKIP_SANITIZERS:-0}" != "1" ]; then
  leg address-sanitizer address
  leg thread-sanitizer threads
fi
if [ "${SKIP_FUZZ:-0}" != "1" ]; then
  leg fuzz scripts/fuzz.sh
fi
if [ "${SKIP_WINDOWS:-0}" != "1" ]; then
  leg windows scripts/windows.sh test
fi
