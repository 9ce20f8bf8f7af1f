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
bash tools/install_deps.sh g++-multilib qemu-user g++-mingw-w64-i686-posix \
  g++-mingw-w64-x86-64-posix wine wine64 python3 valgrind clang libclang-rt-14-dev \
  libomp-14-dev clang-format

# The tree keeps to .clang-format.
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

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

# Idle OpenMP workers sleep instead of spinning: under emulation, spinning starves the others.
export OMP_WAIT_POLICY=passive
cmake -S . -B build-i386 --toolchain cmake/toolchains/linux-i386.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-i386 -j"$jobs"
(cd build-i386 && ctest -j"$jobs" --output-on-failure)

for arch in i686 x86_64; do
  cmake -S . -B "build-windows-$arch" --toolchain "cmake/toolchains/windows-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release
  cmake --build "build-windows-$arch" -j"$jobs"
  python3 tests/cross_target/check_dlls.py "$arch-w64-mingw32-objdump" \
    "build-windows-$arch"/plugins/*.dll
done

python3 tests/cross_target/compare.py native=build linux-i386=build-i386 \
  windows-x86_64=build-windows-x86_64

# The validator's walk and lifecycle on every 64-bit DLL under wine, in the prefix compare.py
# made.
(cd build-windows-x86_64 && ctest -j"$jobs" --output-on-failure)

# Every 64-bit DLL loaded, used and unloaded again and again under wine, as hosts do.
bash tests/cross_target/run_unload_check.sh build-windows-x86_64
