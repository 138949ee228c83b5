#!/usr/bin/env bash
# Installs and builds what is missing, then runs the whole test suite (C++ and the helper's).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${QUIBO_BUILD_DIR:-$root/build}

# What only the tests need, beyond what scripts/setup.sh installs for Quibo itself.
test_packages=(
  # A KDE Plasma 5.27 Wayland session for the *PlasmaTests (ctest label "kde"): kwin_wayland with
  # KDE's shortcut daemon inside it and XWayland, KDE's desktop-portal back end (a Qt 5 program
  # that runs on the compositor through qtwayland5), and for the tests' keys client, which speaks
  # kwin's fake-input protocol, wayland-scanner with the client library and the protocol's
  # description.
  kwin-wayland xdg-desktop-portal-kde qtwayland5 libwayland-dev plasma-wayland-protocols
  # Qt 6's Wayland platform, as Sway and Hyprland users have it: the test that Quibo runs on
  # XWayland even where QT_QPA_PLATFORM asks for Wayland.
  qt6-wayland
  # GNOME 43 on Wayland, Debian 12's default desktop, for the GNOME desktop test (ctest -L gnome):
  # gnome-shell runs headless with its own XWayland (about 140 packages, 400 MB).
  gnome-shell
  # GNOME's own desktop portals, which offer no global shortcuts: Quibo grabs through XWayland.
  xdg-desktop-portal-gnome
  # The X11 program that has the keyboard beside Quibo (the native Wayland one is weston's
  # terminal, installed with weston).
  xterm
  # The analysis helper's tree benchmark times `ctags -R` on the trees it analyses.
  universal-ctags
)
missing=()
for p in "${test_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo DEBIAN_FRONTEND=noninteractive "$@"; fi; }
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get update
  as_root apt-get install -y --no-install-recommends "${missing[@]}"
fi

# Built after the packages above, so that the build finds the keys client's parts.
"$root/scripts/setup.sh" --no-run

cd "$build_dir"
ctest --output-on-failure --parallel "$(nproc)" --timeout 900
