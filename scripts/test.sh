#!/usr/bin/env bash
# Installs and builds what is missing, then runs the whole test suite (C++ and the helper's).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${QUIBO_BUILD_DIR:-$root/build}
"$root/scripts/setup.sh" --no-run
cd "$build_dir"
ctest --output-on-failure --parallel "$(nproc)" --timeout 900
