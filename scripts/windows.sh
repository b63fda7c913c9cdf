#!/usr/bin/env bash
# The Windows builds: cross-compiled with MinGW-w64, tested under Wine.
#
#   scripts/windows.sh                 builds build-win32/ and build-win64/
#   scripts/windows.sh test            builds both and runs the tests labelled
#                                      windows under Wine (the whole operations
#                                      play against the Linux build's termsim)
#   scripts/windows.sh run-purchase HOST PORT
#                                      run inside build-win32/ or build-win64/:
#                                      a purchase of 10.00 by termprobe.exe in a
#                                      throw-away Wine installation against the
#                                      terminal at HOST:PORT; prints the result
#
# The Linux build it takes termsim from is LINUX_BUILD (default build/).
set -euo pipefail

if [ "${1:-}" = run-purchase ]; then
  host=${2:?run-purchase HOST PORT}
  port=${3:?run-purchase HOST PORT}
  exec bash "$(dirname "$0")/../tests/windows/purchase.sh" bin "" "$(cd "$(dirname "$0")/.." && pwd)" \
    --show --terminal "$host:$port"
fi

cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)
linux=${LINUX_BUILD:-build}

for tool in i686-w64-mingw32-g++-posix x86_64-w64-mingw32-g++-posix wine; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is missing: run scripts/deps.sh as root" >&2
    exit 1
  fi
done

build() {
  local dir=$1 toolchain=$2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/$toolchain" -DORVAN_LINUX_BUILD="$root/$linux" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

build build-win32 mingw-i686.cmake
build build-win64 mingw-x86_64.cmake

if [ "${1:-}" = test ]; then
  # The terminal simulator the whole operations play against.
  cmake -S . -B "$linux" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$linux" -j "$jobs" --target termsim_cli
  export WINEDEBUG=-all
  status=0
  for dir in build-win32 build-win64; do
    (cd "$dir" && ctest --output-on-failure -L windows) || status=1
  done
  exit $status
fi
