#!/usr/bin/env bash
# Installs the Debian packages the build needs, when any is missing. Extra package names may be
# passed as arguments (the cross targets add theirs).
set -euo pipefail
packages=(g++ cmake make libgtest-dev libbenchmark-dev libpng-dev "$@")
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
