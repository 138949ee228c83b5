# Sourced by setup.sh and test.sh: installs Debian packages that are missing, in one apt run.
# Packages are the one step that needs root: run as your own user, it asks sudo for that step
# only; as root (CI), nothing does. Without sudo (a Debian installed with a root password has
# none), it says which packages to install as root and stops, so that the same command, run
# again as yourself afterwards, goes on from there.

as_root() {
  if [ "$(id -u)" = 0 ]; then "$@"; else sudo DEBIAN_FRONTEND=noninteractive "$@"; fi
}

# install_packages PACKAGE...
install_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  if [ "$(id -u)" != 0 ] && ! command -v sudo >/dev/null 2>&1; then
    {
      echo "These Debian packages are missing, and installing them needs root, but this system has no sudo:"
      echo "  ${missing[*]}"
      echo "Install them as root (su - asks for root's password), then run the same command again as yourself:"
      echo "  su - -c 'apt-get update && apt-get install -y --no-install-recommends ${missing[*]}'"
    } >&2
    exit 1
  fi
  echo "Installing ${missing[*]}"
  as_root apt-get update
  as_root apt-get install -y --no-install-recommends "${missing[@]}"
}

export DEBIAN_FRONTEND=noninteractive
