#!/bin/bash
# The build's step that installs the analysis helper's dependencies with its pinned npm, against
# a stand-in registry on 127.0.0.1 that offers a newer npm: it installs the dependency and
# prints nothing of npm's own updates (the machine may have no npm at all, and the build's npm
# is pinned).
#     install-helper-dependencies.test.sh CMAKE NODE NPM_PACKAGE_FOLDER
set -euo pipefail
cmake=$1 node=$2 npm=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
registry_pid=
trap '[ -n "$registry_pid" ] && kill "$registry_pid"; rm -rf "$work"' EXIT

# One small package, and a newer npm than the pinned one.
mkdir -p "$work/registry" "$work/package/package" "$work/helper" "$work/home"
echo '{"name": "quibo-test-dependency", "version": "1.0.0"}' > "$work/package/package/package.json"
tar -czf "$work/registry/quibo-test-dependency-1.0.0.tgz" -C "$work/package" package
echo 99.0.0 > "$work/registry/npm.latest"
python3 "$root/Tests/Support/npm_registry.py" "$work/registry" > "$work/port" &
registry_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")
integrity=$(python3 -c 'import base64, hashlib, sys; print("sha512-" + base64.b64encode(hashlib.sha512(open(sys.argv[1], "rb").read()).digest()).decode())' \
  "$work/registry/quibo-test-dependency-1.0.0.tgz")

cat > "$work/helper/package.json" <<JSON
{"name": "quibo-test-helper", "version": "1.0.0", "dependencies": {"quibo-test-dependency": "1.0.0"}}
JSON
cat > "$work/helper/package-lock.json" <<JSON
{"name": "quibo-test-helper", "version": "1.0.0", "lockfileVersion": 3, "requires": true,
 "packages": {
  "": {"name": "quibo-test-helper", "version": "1.0.0", "dependencies": {"quibo-test-dependency": "1.0.0"}},
  "node_modules/quibo-test-dependency": {"version": "1.0.0",
    "resolved": "http://127.0.0.1:$port/quibo-test-dependency/-/quibo-test-dependency-1.0.0.tgz",
    "integrity": "$integrity"}}}
JSON

# As a person's build runs it: no CI in the environment (npm stays quiet in CI anyway).
status=0
env -i PATH=/usr/bin:/bin HOME="$work/home" npm_config_registry="http://127.0.0.1:$port/" \
  npm_config_cache="$work/home/npm-cache" \
  "$cmake" -DNODE="$node" -DNPM="$npm" -DHELPER="$work/helper" -P "$root/cmake/InstallHelperDependencies.cmake" \
  >"$work/said" 2>&1 || status=$?
cat "$work/said"
fail() { echo "FAILED: $1"; exit 1; }
[ "$status" = 0 ] || fail "the step ended with status $status"
[ -f "$work/helper/node_modules/quibo-test-dependency/package.json" ] || fail "the dependency was not installed"
grep -qi "version of npm" "$work/said" && fail "npm told of its own updates"
echo "passed"
