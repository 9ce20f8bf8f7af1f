#!/usr/bin/env bash
# libFuzzer targets, one per plug-in, in a clang build of their own: replays the seed corpus,
# then fuzzes every target for SECONDS (default 10), PARALLEL at a time (default: all cores),
# and prints the calls executed per target. New inputs stay out of the tree unless
# VYR_FUZZ_MERGE=1, which merges the coverage they add into tests/validator/corpus/.
# CI: run_fuzz.sh 10     A one-hour campaign of all targets together: run_fuzz.sh 3600 13
# run_fuzz.sh build only builds the targets, so they can be built beside other work and fuzz
# later on idle cores.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-10}
parallel=${2:-$(nproc)}
build=${VYR_FUZZ_BUILD:-build-fuzz}
bash tools/install_deps.sh clang libclang-rt-14-dev libomp-14-dev
# Line tables name every frame of a finding's stack.
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DVYR_FUZZ=ON -DVYR_WERROR=OFF \
  -DVYR_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target vyr_fuzz_targets
[[ $seconds == build ]] && exit
work=$(mktemp -d)
# One OpenMP thread per target: the fills give the same tables at any thread count (the
# validator checks that), and a dozen fuzzers each spinning a full team starve each other into
# false timeouts.
export OMP_NUM_THREADS=1 OMP_WAIT_POLICY=passive
fuzz() {
  local plugin=$1 build=$2 work=$3 seconds=$4 corpus=tests/validator/corpus/$1
  local target="$build/test-plugins/fuzz_$plugin" log="$work/$plugin.log"
  mkdir -p "$work/$plugin" "$corpus"
  if ! "$target" -runs=0 "$corpus" >"$log" 2>&1; then
    echo "fuzz $plugin: the seed corpus fails"; tail -n 40 "$log"; return 1
  fi
  if ! "$target" -max_total_time="$seconds" -print_final_stats=1 -timeout=60 -rss_limit_mb=4096 \
      -artifact_prefix="$work/$plugin-" "$work/$plugin" "$corpus" >"$log" 2>&1; then
    echo "fuzz $plugin: FAILED (input kept in $work)"; grep -v '^Vyr_Multi' "$log" | tail -n 60
    return 1
  fi
  echo "fuzz $plugin: $(grep -o 'number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*') executions, no findings"
  if [[ ${VYR_FUZZ_MERGE:-0} == 1 ]]; then
    "$target" -merge=1 "$corpus" "$work/$plugin" >/dev/null 2>&1
  fi
}
export -f fuzz
xargs -P "$parallel" -I{} bash -c 'fuzz "$@"' _ {} "$build" "$work" "$seconds" \
  < "$build/validator_plugins.txt"
