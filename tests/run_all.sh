#!/usr/bin/env bash
# The test command: installs what is missing, checks the formatting, builds every target and
# runs every suite that can run here: native (plain, under AddressSanitizer and
# UndefinedBehaviorSanitizer, the thread tests under ThreadSanitizer, a bounded fuzzing run and
# valgrind's memcheck), 32-bit Linux under qemu-i386, the Windows DLLs' export tables, the same
# frames byte for byte on native, 32-bit Linux and 64-bit Windows (under wine), the validator's
# walk and lifecycle on the 64-bit DLLs under wine, and every 64-bit DLL loaded and unloaded
# again under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
# Ninja plans each build as one graph and skips make's per-target dependency scans: a quarter
# less time for every build tree below, the scripts' own included.
export CMAKE_GENERATOR=Ninja
bash tools/install_deps.sh ninja-build g++-multilib qemu-user g++-mingw-w64-i686-posix \
  g++-mingw-w64-x86-64-posix wine wine64 python3 valgrind clang libclang-rt-14-dev \
  libomp-14-dev clang-format

# The tree keeps to .clang-format.
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

# Gathers go through framework/vector_kernels.h, which keeps the 32-bit builds' gather index out
# of the one register qemu-i386 mistakes for none; a raw intrinsic elsewhere could pass or fail
# the emulated run by the compiler's register choice.
if git grep -nE '_mm(256|512)?_(mask_)?i(32|64)gather_' -- '*.cpp' '*.h' \
    ':!framework/vector_kernels.h'; then
  echo "raw gather intrinsics outside framework/vector_kernels.h" >&2
  exit 1
fi

# Line tables are all a sanitizer's or valgrind's report needs; full debug info of optimised code
# would nearly double the compile time.
line_tables=-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "$line_tables"
cmake --build build -j"$jobs"

native_checks() {
  (cd build && ctest -j"$jobs" --output-on-failure)
  bash tests/validator/run_memcheck.sh build

  # -O1, as the sanitizers advise: unoptimised table fills would dominate the run.
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" \
    -DVYR_SANITIZE=ON -DVYR_BUILD_BENCH=OFF
  cmake --build build-asan -j"$jobs"
  (cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest -j"$jobs" --output-on-failure)

  bash tests/validator/run_tsan.sh build-tsan
  bash tests/validator/run_fuzz.sh build

  # Nothing runs the 32-bit DLLs: they are built and their export tables checked, in this half
  # as the other is the longer.
  cmake -S . -B build-windows-i686 --toolchain cmake/toolchains/windows-i686.cmake \
    -DCMAKE_BUILD_TYPE=Release
  cmake --build build-windows-i686 -j"$jobs" --target vyr_plugins
  python3 tests/cross_target/check_dlls.py i686-w64-mingw32-objdump \
    build-windows-i686/plugins/*.dll
}

cross_checks() {
  # Idle OpenMP workers sleep instead of spinning: under emulation, spinning starves the others.
  export OMP_WAIT_POLICY=passive
  cmake -S . -B build-i386 --toolchain cmake/toolchains/linux-i386.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo "$line_tables"
  cmake --build build-i386 -j"$jobs"
  (cd build-i386 && ctest -j"$jobs" --output-on-failure)

  cmake -S . -B build-windows-x86_64 --toolchain cmake/toolchains/windows-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=Release
  cmake --build build-windows-x86_64 -j"$jobs"
  python3 tests/cross_target/check_dlls.py x86_64-w64-mingw32-objdump \
    build-windows-x86_64/plugins/*.dll

  python3 tests/cross_target/compare.py native=build linux-i386=build-i386 \
    windows-x86_64=build-windows-x86_64
  # The validator's walk and lifecycle on every 64-bit DLL under wine, in the prefix compare.py
  # made.
  (cd build-windows-x86_64 && ctest -j"$jobs" --output-on-failure)
  # Every 64-bit DLL loaded, used and unloaded again and again under wine, as hosts do.
  bash tests/cross_target/run_unload_check.sh build-windows-x86_64
}

# The two halves share nothing but the native build, and each leaves a core idle at times
# (configuring, linking, a long last test): they run side by side, each into its own log, shown
# once it ends.
logs=$(mktemp -d)
native_checks >"$logs/native" 2>&1 &
native=$!
cross_checks >"$logs/cross" 2>&1 &
cross=$!
failed=0
for half in native cross; do
  wait "${!half}" || { failed=1; echo "== $half: FAILED"; }
  cat "$logs/$half"
done
((failed == 0))

# Last and alone: fuzzing runs for a fixed time, so it gets the cores to itself.
bash tests/validator/run_fuzz.sh 10
