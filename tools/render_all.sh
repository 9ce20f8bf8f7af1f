#!/usr/bin/env bash
# Builds the plug-ins and the test host, then renders every plug-in on the built-in test
# pattern at 24 and 32 bits (three frames each, so the automatic phases move) into out/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install_deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
mkdir -p out
for plugin in build/plugins/Vyr*.so; do
  name=$(basename "$plugin" .so)
  for depth in 24 32; do
    build/bin/ffhost run "$plugin" --size 640x480 --depth "$depth" --frames 3 \
      --out "out/$name-$depth-%d.png"
  done
  echo "rendered $name"
done
echo "frames in $(pwd)/out"
