#!/usr/bin/env bash
# Builds the thirteen plug-ins and the test host (not the tests), renders each plug-in on the
# built-in test pattern at 24 and 32 bits, at its defaults and at one setting that shows its
# effect, into out/, and lays them out on one contact sheet: out/contact-sheet.png.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install_deps.sh python3-pil
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target vyr_plugins ffhost
# Debian's interpreter, the one python3-pil serves.
/usr/bin/python3 tools/contact_sheet.py build/bin/ffhost build/plugins out
