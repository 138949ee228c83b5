#!/usr/bin/env bash
# Installs and builds what is missing, then runs the whole test suite (C++ and the helper's).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${QUIBO_BUILD_DIR:-$root/build}
"$root/scripts/setup.sh" --no-run

# What only the tests need, beyond what Quibo needs to build and run.
test_packages=(
  # GNOME 43 on Wayland, Debian 12's default desktop, for the GNOME desktop test (ctest -L gnome):
  # gnome-shell runs headless with its own XWayland (about 140 packages, 400 MB).
  gnome-shell
  # GNOME's own desktop portals, which offer no global shortcuts: Quibo grabs through XWayland.
  xdg-desktop-portal-gnome
  # The X11 program that has the keyboard beside Quibo (the native Wayland one is weston's
  # terminal, installed with weston).
  xterm
)
as_root() {
  if [ "$(id -u)" = 0 ]; then "$@"; else sudo DEBIAN_FRONTEND=noninteractive "$@"; fi
}
missing=()
for p in "${test_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get update
  as_root apt-get install -y --no-install-recommends "${missing[@]}"
fi

cd "$build_dir"
ctest --output-on-failure --parallel "$(nproc)" --timeout 900
