#!/usr/bin/env bash
# The validator's host-thread test under ThreadSanitizer, in its own build of every plug-in.
# Usage: run_tsan.sh [build-dir]; VYR_VALIDATOR_THREADS=8 drives eight host threads.
# libgomp is not instrumented, so TSan cannot see the order its thread pool imposes and would
# report the hand-over of every parallel loop's arguments as a race: OpenMP runs on one thread
# here (the tables' independence of the thread count is checked in the other builds).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath -m "${1:-build-tsan}")
jobs=$(nproc)
tsan=-fsanitize=thread
# Line tables name every frame of a report, at little more than half the compile time of full
# debug info.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVYR_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS="$tsan" \
  -DCMAKE_EXE_LINKER_FLAGS="$tsan" -DCMAKE_MODULE_LINKER_FLAGS="$tsan" \
  -DCMAKE_SHARED_LINKER_FLAGS="$tsan" >/dev/null
cmake --build "$build" -j"$jobs" --target validator_tests
export OMP_NUM_THREADS=1
export TSAN_OPTIONS="ignore_noninstrumented_modules=1 halt_on_error=1 ${TSAN_OPTIONS:-}"
check() {
  if VYR_PLUGIN=$1 "$2/bin/validator_tests" --gtest_filter=Threads.EachHostThread* \
      >"$2/tsan-$1.log" 2>&1; then
    echo "tsan $1: clean"
  else
    echo "tsan $1: FAILED"; cat "$2/tsan-$1.log"; return 1
  fi
}
export -f check
xargs -P "$jobs" -I{} bash -c 'check "$@"' _ {} "$build" < "$build/validator_plugins.txt"
