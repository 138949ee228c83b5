#!/usr/bin/env bash
# Installs and builds what is missing, then runs the whole test suite (C++ and the helper's).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${QUIBO_BUILD_DIR:-$root/build}
"$root/scripts/setup.sh" --no-run

# What only the tests and benchmarks use; scripts/setup.sh installs what Quibo itself needs.
test_packages=(
  # The analysis helper's tree benchmark times `ctags -R` on the trees it analyses.
  universal-ctags
)
missing=()
for p in "${test_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  as_root=(); [ "$(id -u)" = 0 ] || as_root=(sudo DEBIAN_FRONTEND=noninteractive)
  "${as_root[@]}" apt-get update
  "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

cd "$build_dir"
ctest --output-on-failure --parallel "$(nproc)" --timeout 900
