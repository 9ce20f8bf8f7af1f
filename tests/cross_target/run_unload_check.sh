#!/usr/bin/env bash
# Every plug-in's 64-bit DLL through unload_check.exe under wine, as a host loads and unloads
# it: repeated load-instantiate-unload cycles, two copies at once, and an exit with one copy
# still loaded. Fails on a non-zero exit, a hang, or any fault wine reports: wine may still exit
# 0 after a fault in a thread other than the main one.
#
# usage: run_unload_check.sh BUILD_DIR   (a windows-x86_64 build)
set -euo pipefail
build=$(realpath "$1")
work=$(mktemp -d)
export WINEPREFIX=$build/wineprefix WINEDEBUG=-all WINEARCH=win64
trap 'wineserver -k || true; rm -rf "$work"' EXIT
# How idle OpenMP workers wait is left to the runtime, as in a host.
unset OMP_WAIT_POLICY
[[ -d $WINEPREFIX ]] || wineboot -i </dev/null >/dev/null 2>&1

windows_path() {
  local path=$1
  echo "Z:${path//\//\\}"
}

# Every DLL at once: most of each run is the pause after an unload. Output goes to files, not
# pipes, which a process that wine starts on the side could hold open.
declare -A runs
for dll in "$build"/plugins/*.dll; do
  name=$(basename "$dll" .dll)
  cp "$dll" "$work/$name-copy.dll"
  timeout 120 wine "$build/bin/unload_check.exe" "$(windows_path "$dll")" \
    "$(windows_path "$work/$name-copy.dll")" </dev/null >"$work/$name.log" 2>&1 &
  runs[$name]=$!
done

failed=0
for name in $(printf '%s\n' "${!runs[@]}" | sort); do
  code=0
  wait "${runs[$name]}" || code=$?
  if ((code != 0)) || grep -q Unhandled "$work/$name.log"; then
    echo "$name: exit $code"
    grep -m 3 -E 'Unhandled|unload_check|=>0' "$work/$name.log" | sed 's/^/  /' || true
    failed=$((failed + 1))
  fi
done
echo "unload_check: ${#runs[@]} DLLs, $failed failed"
((failed == 0))
