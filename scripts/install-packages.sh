# Sourced by setup.sh and test.sh: installs Debian packages that are missing, in one apt run.
# Packages are the one step that needs root: run as your own user, it asks sudo for that step
# only; as root (CI), nothing does.

as_root() {
  if [ "$(id -u)" = 0 ]; then "$@"; else sudo DEBIAN_FRONTEND=noninteractive "$@"; fi
}

# install_packages PACKAGE...
install_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing ${missing[*]}"
    as_root apt-get update
    as_root apt-get install -y --no-install-recommends "${missing[@]}"
  fi
}

export DEBIAN_FRONTEND=noninteractive
