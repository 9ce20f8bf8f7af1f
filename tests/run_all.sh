#!/usr/bin/env bash
# The test command: installs what is missing, builds every target and runs every suite that
# can run here: plain, under AddressSanitizer and UndefinedBehaviorSanitizer, the thread tests
# under ThreadSanitizer, a bounded fuzzing run and valgrind's memcheck.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
bash tools/install_deps.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
(cd build && ctest -j"$jobs" --output-on-failure)

# -O1, as the sanitizers advise: unoptimised table fills would dominate the run.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
  -DVYR_SANITIZE=ON -DVYR_BUILD_BENCH=OFF
cmake --build build-asan -j"$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest -j"$jobs" --output-on-failure)

bash tests/validator/run_tsan.sh build-tsan
bash tests/validator/run_fuzz.sh 10
bash tests/validator/run_memcheck.sh build
