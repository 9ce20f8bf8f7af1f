#!/usr/bin/env bash
# The frame-throughput table: builds the benchmarks in build-bench/ (RelWithDebInfo, the
# project's default build type, so perf can name the code), runs every case with repetitions
# and prints one table of medians, each against a memcpy of the same frame timed in the same
# run, each plug-in's full setting against its peer (zoom and twirl: OpenCV's warpAffine; sine:
# frei0r's distort0r), each case's time per pixel at 3840x2160 against 1280x720, and each
# plug-in's full setting with the kernels the 32-bit builds run, built natively in
# build-bench-32/ (VYR_KERNELS_32BIT), against its time in the main build.
#
#   bash bench/run.sh [benchmark flags, e.g. --benchmark_filter=Dorvenna]
#
# VYR_BENCH_REPETITIONS (default 5) and VYR_BENCH_MIN_TIME (seconds per repetition, default
# 0.2) trade time for steadiness. The peers (frei0r-plugins, libopencv-dev) and the sample
# photographs of the frame (python3-skimage) are installed when missing (apt, as root) unless
# VYR_BENCH_PEER=0, which times the plug-ins alone on the test pattern. VYR_BENCH_PHOTOS names
# another directory of the photographs; set empty, the test pattern is used. The instantiate
# cases run a second time with OMP_NUM_THREADS=1, so the table shows serial table fills beside
# the parallel ones.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-bench
build32=build-bench-32

peer_packages=()
[[ ${VYR_BENCH_PEER:-1} != 0 ]] && peer_packages=(frei0r-plugins libopencv-dev python3-skimage)
bash tools/install_deps.sh "${peer_packages[@]}" || bash tools/install_deps.sh
peer=$(dpkg -L frei0r-plugins 2>/dev/null | grep '/distort0r\.so$' || true)
photo=$(dpkg -L python3-skimage 2>/dev/null | grep '/astronaut\.png$' || true)
photos=${VYR_BENCH_PHOTOS-${photo%/*}}
no_opencv=OFF
if [[ ${VYR_BENCH_PEER:-1} == 0 ]]; then
  peer= photos= no_opencv=ON
fi

build_bench() {  # the build directory, VYR_KERNELS_32BIT
  cmake -S . -B "$1" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVYR_BUILD_TESTS=OFF \
    -DVYR_KERNELS_32BIT="$2" -DCMAKE_DISABLE_FIND_PACKAGE_OpenCV="$no_opencv" >/dev/null
  cmake --build "$1" -j"$(nproc)" --target vyr_bench >/dev/null
}
build_bench "$build" OFF
build_bench "$build32" ON

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
flags=(--benchmark_repetitions="${VYR_BENCH_REPETITIONS:-5}"
  --benchmark_min_time="${VYR_BENCH_MIN_TIME:-0.2}"
  --benchmark_report_aggregates_only=true --benchmark_out_format=json)
VYR_DISTORT0R=$peer VYR_BENCH_PHOTOS=$photos "$build/bin/vyr_bench" "${flags[@]}" \
  --benchmark_out="$out/all.json" "$@" >/dev/null
OMP_NUM_THREADS=1 "$build/bin/vyr_bench" "${flags[@]}" --benchmark_out="$out/serial.json" \
  --benchmark_filter='^(instantiate|memcpy)/' >/dev/null
# The caller's flags come last, so a filter of theirs picks these cases too.
VYR_BENCH_PHOTOS=$photos "$build32/bin/vyr_bench" "${flags[@]}" --benchmark_out="$out/32.json" \
  --benchmark_filter='^processFrame/.*/full/' "$@" >/dev/null
python3 bench/table.py "$out/all.json" "$out/serial.json" --kernels-32bit "$out/32.json"
