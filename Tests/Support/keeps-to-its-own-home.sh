#!/bin/sh
# Runs a test program as a person runs the test suite from their own session, with a home of
# theirs (an empty folder here), and fails when the program, or anything it started, wrote there.
#     keeps-to-its-own-home.sh PROGRAM [ARGUMENT...]
set -eu
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_STATE_HOME -u XDG_CACHE_HOME HOME="$home" "$@"
written=$(find "$home" -mindepth 1 | head -n 20)
if [ -n "$written" ]; then
  echo "The tests wrote into the home of the person who runs them:"
  echo "$written"
  exit 1
fi
