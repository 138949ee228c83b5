#!/bin/bash
# The package step run by a user with no sudo (a Debian installed with a root password has
# none): it names the missing packages and how to install them as root, and stops there, instead
# of ending on "sudo: command not found". Run as root, it runs the step as user nobody.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
cp "$root/scripts/install-packages.sh" "$work/"
# What the step uses, and no sudo.
mkdir "$work/bin"
for tool in bash dpkg-query grep id; do ln -s "$(command -v "$tool")" "$work/bin/$tool"; done
step=(env -i PATH="$work/bin" bash -c '. "$1"; install_packages quibo-test-no-such-package bash; echo "went on"' _
      "$work/install-packages.sh")
if [ "$(id -u)" = 0 ]; then step=(setpriv --reuid=65534 --regid=65534 --clear-groups "${step[@]}"); fi

status=0
"${step[@]}" >"$work/said" 2>&1 || status=$?
cat "$work/said"
fail() { echo "FAILED: $1"; exit 1; }
[ "$status" = 1 ] || fail "the step ended with status $status, not 1"
grep -q "went on" "$work/said" && fail "the step went on without the packages"
grep -q "command not found" "$work/said" && fail "the step ran a command the system lacks"
grep -qF "su - -c 'apt-get update && apt-get install -y --no-install-recommends quibo-test-no-such-package'" \
  "$work/said" || fail "the step did not say how to install the missing package as root"
echo "passed"
