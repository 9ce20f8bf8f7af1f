#!/usr/bin/env bash
# valgrind memcheck over every plug-in (320x240, 24 and 32 bit, all three roads, parameters
# swept 0 to 1): fails on any memcheck error or any definite or indirect leak.
# Usage: run_memcheck.sh [build-dir]  (a configured build; default build)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build}")
bash tools/install_deps.sh valgrind
cmake --build "$build" -j"$(nproc)" --target memcheck_driver vyr_plugins
logs=$(mktemp -d)
check() {
  valgrind --quiet --error-exitcode=1 --leak-check=full --show-leak-kinds=definite,indirect \
    --errors-for-leak-kinds=definite,indirect --log-file="$3/$1.log" \
    "$2/bin/memcheck_driver" "$2/plugins/$1.so" && echo "memcheck $1: clean" ||
    { echo "memcheck $1: FAILED"; cat "$3/$1.log"; return 1; }
}
export -f check
xargs -P "$(nproc)" -I{} bash -c 'check "$@"' _ {} "$build" "$logs" \
  < "$build/validator_plugins.txt"
