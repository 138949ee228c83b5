#!/usr/bin/env bash
# Installs everything Quibo needs on a fresh Debian 12 machine and builds it. Run it as your
# own user: only the package step asks for sudo (as root, for CI, nothing does).
# Safe to run again: every step checks or repeats harmlessly.
#   scripts/setup.sh            install, build, add Quibo to the application list, start it
#   scripts/setup.sh --no-run   install, build and add it, without starting it
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${QUIBO_BUILD_DIR:-$root/build}
run_app=1
[ "${1:-}" = "--no-run" ] && run_app=0

packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates xz-utils
  clang libclang-rt-14-dev libfuzzer-14-dev
  libicu-dev nlohmann-json3-dev libsqlite3-dev libssl-dev libcurl4-openssl-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-svg-dev qcoro-qt6-dev libgl-dev libxkbcommon-dev
  libpulse-dev libsamplerate0-dev libxcb1-dev libxcb-keysyms1-dev libxcb-xkb-dev libxcb-shape0-dev libxcb-xinput-dev
  fonts-inter fonts-material-design-icons-iconfont fonts-dejavu-core
  python3
  # The processor check's test runs a program on an emulated processor without AVX-512.
  qemu-user
  # What the desktop tests start for themselves: a display with a window manager, compositor
  # and tray host, input and screenshots, a session bus, a sound server and sound files.
  xvfb openbox xcompmgr trayer xdotool imagemagick x11-utils xclip
  dbus pulseaudio pulseaudio-utils sox
  # The desktop portal's front end, run by the Wayland hot-key tests on a private bus.
  xdg-desktop-portal
  # A Wayland session with XWayland, for the acceptance run on Wayland.
  weston xwayland
)

# Packages are the one step that needs root.
as_root() {
  if [ "$(id -u)" = 0 ]; then "$@"; else sudo DEBIAN_FRONTEND=noninteractive "$@"; fi
}

export DEBIAN_FRONTEND=noninteractive
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  as_root apt-get update
  as_root apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The analysis helper needs Node.js 20 or newer; Debian 12's own nodejs is older, so only
# install it when there is none at all, and fail clearly when what is there is too old.
if ! command -v node >/dev/null 2>&1; then
  as_root apt-get update
  as_root apt-get install -y --no-install-recommends nodejs npm
fi
node_major=$(node -p 'process.versions.node.split(".")[0]')
if [ "$node_major" -lt 20 ]; then
  echo "Node.js $(node --version) is too old; Quibo's analysis helper needs 20 or newer." >&2
  exit 1
fi
command -v npm >/dev/null 2>&1 || as_root apt-get install -y --no-install-recommends npm

if [ -f "$root/Sources/LumenoHelper/package-lock.json" ]; then
  (cd "$root/Sources/LumenoHelper" && npm ci --no-audit --no-fund --loglevel=error)
fi

cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build_dir" --parallel "$(nproc)"

# Quibo in the desktop's application list, with its icon, for this user.
data_home=${XDG_DATA_HOME:-$HOME/.local/share}
mkdir -p "$data_home/applications" "$data_home/icons/hicolor/scalable/apps"
cp "$root/Sources/Quibo/Resources/quibo.svg" "$data_home/icons/hicolor/scalable/apps/quibo.svg"
cat > "$data_home/applications/quibo.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Quibo
GenericName=Prompt writer for coding agents
Comment=Turn a rough request into a precise prompt for an AI coding agent, on this computer
Exec="$build_dir/bin/quibo"
Icon=quibo
Terminal=false
Categories=Development;Utility;
Keywords=prompt;agent;AI;
StartupNotify=false
DESKTOP
command -v update-desktop-database >/dev/null 2>&1 && update-desktop-database -q "$data_home/applications" || true

if [ "$run_app" = 1 ]; then
  if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    # Detached, so that it keeps running when this terminal closes.
    nohup "$build_dir/bin/quibo" >/dev/null 2>&1 &
    echo "Quibo is running: its icon is in the tray, and Ctrl+Alt+Space opens the panel."
  else
    echo "Quibo is built. There is no display here; from a desktop session, start it from the"
    echo "application list (Quibo) or with: $build_dir/bin/quibo"
  fi
fi
