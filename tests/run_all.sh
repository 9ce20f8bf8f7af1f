#!/usr/bin/env bash
# The test command: installs what is missing, checks the formatting, builds every target and
# runs every suite that can run here: native (plain, under AddressSanitizer and
# UndefinedBehaviorSanitizer, the thread tests under ThreadSanitizer, a bounded fuzzing run and
# valgrind's memcheck), 32-bit Linux under qemu-i386, the Windows DLLs' export tables, the same
# frames byte for byte on native (at every kernel level), 32-bit Linux, 64-bit Windows (under
# wine64) and 32-bit Windows (under 32-bit wine through qemu-i386), and on both Windows builds the
# validator's walk and lifecycle and every DLL loaded and unloaded again as hosts do.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
# Ninja plans each build as one graph and skips make's per-target dependency scans: a quarter
# less time for every build tree below, the scripts' own included.
export CMAKE_GENERATOR=Ninja
# The 32-bit Windows DLLs run under 32-bit wine, an i386 package.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  apt-get update -qq
fi
bash tools/install_deps.sh ninja-build g++-multilib qemu-user qemu-user-binfmt \
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine wine64 wine32:i386 python3 valgrind \
  clang libclang-rt-14-dev libomp-14-dev clang-format

# 32-bit wine is an i386 program, which these machines' kernels run only through qemu-i386
# registered as the binfmt_misc handler of i386 programs: Debian installs qemu-user-binfmt's
# handlers for other processors but not that one on amd64. Where the machine refuses the
# registration, the 32-bit Windows runs are left out, saying so, and the rest still runs.
binfmt=/proc/sys/fs/binfmt_misc
register_qemu_i386() {
  [[ -e $binfmt/register ]] || mount -t binfmt_misc binfmt_misc "$binfmt" || return 1
  [[ -e $binfmt/qemu-i386 ]] && return 0
  local magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
  local mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
  echo ":qemu-i386:M::$magic:$mask:/usr/bin/qemu-i386:F" >"$binfmt/register"
}
if register_qemu_i386 2>/dev/null && [[ -e $binfmt/qemu-i386 ]]; then
  windows_i686=1
else
  windows_i686=0
  echo "== this machine does not let qemu-i386 run i386 programs (binfmt_misc): the 32-bit" \
    "Windows DLLs are built and their exports checked, but not run"
fi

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
}

# Idle OpenMP workers sleep instead of spinning: under emulation, spinning starves the others.
linux_i386_checks() {
  export OMP_WAIT_POLICY=passive
  cmake -S . -B build-i386 --toolchain cmake/toolchains/linux-i386.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo "$line_tables"
  cmake --build build-i386 -j"$jobs"
  (cd build-i386 && ctest -j"$jobs" --output-on-failure)
}

# Each Windows build: its DLLs' export and import tables, then under wine the validator's walk
# and lifecycle and every DLL loaded, used and unloaded again and again as hosts do (ctest).
windows_checks() {
  export OMP_WAIT_POLICY=passive
  local arch build
  for arch in x86_64 i686; do
    build=build-windows-$arch
    cmake -S . -B $build --toolchain cmake/toolchains/windows-$arch.cmake -DCMAKE_BUILD_TYPE=Release
    cmake --build $build -j"$jobs"
    python3 tests/cross_target/check_dlls.py $arch-w64-mingw32-objdump $build/plugins/*.dll
  done
  (cd build-windows-x86_64 && ctest -j"$jobs" --output-on-failure)
  if ((windows_i686)); then
    (cd build-windows-i686 && ctest -j"$jobs" --output-on-failure)
  fi
}

# The three share nothing but the native build, and each leaves a core idle at times
# (configuring, linking, a long last test): they run side by side, each into its own log, shown
# once it ends.
logs=$(mktemp -d)
checks=(native linux_i386 windows)
declare -A runs
for check in "${checks[@]}"; do
  "${check}_checks" >"$logs/$check" 2>&1 &
  runs[$check]=$!
done
failed=0
for check in "${checks[@]}"; do
  wait "${runs[$check]}" || { failed=1; echo "== $check: FAILED"; }
  cat "$logs/$check"
done
((failed == 0))

# The same frames byte for byte on every target that runs here, the native build at every
# kernel level.
targets=(native=build native:avx2=build native:sse2=build native:scalar=build
  linux-i386=build-i386 windows-x86_64=build-windows-x86_64)
((windows_i686)) && targets+=(windows-i686=build-windows-i686)
python3 tests/cross_target/compare.py "${targets[@]}"

# Last and alone: fuzzing runs for a fixed time, so it gets the cores to itself.
bash tests/validator/run_fuzz.sh 10
