#!/usr/bin/env bash
# Installs the test machinery beside what Quibo itself needs (scripts/setup.sh), builds the
# program, the tests, the benchmarks and the fuzz target, then runs the whole test suite (C++
# and the helper's).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${QUIBO_BUILD_DIR:-$root/build}

packages=(
  # The test and benchmark frameworks.
  googletest libgtest-dev libgmock-dev
  libbenchmark-dev
  # The fuzz target over model-output recovery: clang with libFuzzer and its sanitizers.
  clang libclang-rt-14-dev libfuzzer-14-dev
  # The model hub the download tests talk to, a small local server.
  python3
  # The processor check's test runs a program on an emulated processor without AVX-512.
  qemu-user
  # The display the desktop tests start for themselves, with a window manager, a compositor
  # and a tray host.
  xvfb openbox xcompmgr trayer
  # Their input, screenshots, window properties and clipboard.
  xdotool imagemagick x11-utils xclip
  # A private session bus for the notification, portal and hot-key tests.
  dbus
  # A sound server of the dictation tests' own, and the sound files they play into it.
  pulseaudio pulseaudio-utils sox
  # The desktop portal's front end, run by the Wayland hot-key tests on a private bus.
  xdg-desktop-portal
  # A Wayland session with XWayland, for the acceptance run on Wayland.
  weston xwayland
  # A KDE Plasma 5.27 Wayland session for the *PlasmaTests (ctest label "kde"): kwin_wayland with
  # KDE's shortcut daemon inside it and XWayland, KDE's desktop-portal back end (a Qt 5 program
  # that runs on the compositor through qtwayland5), and for the tests' keys client, which speaks
  # kwin's fake-input protocol, wayland-scanner with the client library and the protocol's
  # description. KDE's back end also stands in for GNOME's missing global shortcuts in the GNOME
  # test's session and in the portal hot-key tests, as it does for a GNOME user who has it installed.
  kwin-wayland xdg-desktop-portal-kde qtwayland5 libwayland-dev plasma-wayland-protocols
  # Qt 6's Wayland platform, as Sway and Hyprland users have it: the test that Quibo runs on
  # XWayland even where QT_QPA_PLATFORM asks for Wayland.
  qt6-wayland
  # GNOME 43 on Wayland, Debian 12's default desktop, for the GNOME desktop test (ctest -L gnome):
  # gnome-shell runs headless with its own XWayland.
  gnome-shell
  # GNOME's own desktop portals, which offer no global shortcuts: Quibo grabs through XWayland.
  xdg-desktop-portal-gnome
  # The X11 program that has the keyboard beside Quibo (the native Wayland one is weston's
  # terminal, installed with weston).
  xterm
  # The analysis helper's tree benchmark times `ctags -R` on the trees it analyses.
  universal-ctags
  # Run as root, the analysis helper's tests start a helper without root's power to read any
  # file (setpriv), so that it meets an unreadable folder as a user's helper does; so does the
  # test of the package step on a system without sudo, as user nobody.
  util-linux
  # The Reduce Motion test runs the real gsettings, with the dconf back end that writes below
  # the runtime folder.
  libglib2.0-bin dconf-gsettings-backend
)

# One apt run for both lists; the set-up then finds its own packages in place.
. "$root/scripts/install-packages.sh"
mapfile -t quibo_packages < <("$root/scripts/setup.sh" --list-packages)
install_packages "${quibo_packages[@]}" "${packages[@]}"

"$root/scripts/setup.sh" --no-run
cmake -S "$root" -B "$build_dir" -DQUIBO_BUILD_TESTS=ON -DQUIBO_BUILD_BENCHMARKS=ON -DQUIBO_FUZZ=ON
cmake --build "$build_dir" --parallel "$(nproc)"
cd "$build_dir"
ctest --output-on-failure --parallel "$(nproc)" --timeout 900
