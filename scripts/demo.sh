#!/usr/bin/env bash
# The demo: builds corvanth, copies the shipped example host (examples/demo)
# to a fresh scratch directory and runs the game "Vega" there, showing what
# each run prints and leaves behind.  The shipped files are never touched.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
corvanth="$root/build/default/corvanth"

# Builds quietly; the build's output is shown only when it fails.
build() {
  local out
  if ! out="$(cd "$root" && cmake --preset default 2>&1 && cmake --build --preset default 2>&1)"; then
    printf '%s\n' "$out"
    echo "demo: the build failed" >&2
    exit 1
  fi
}

# Runs corvanth with the given arguments in the scratch directory and shows
# its exit status.
run() {
  echo
  echo "\$ corvanth $*"
  local status=0
  "$corvanth" "$@" || status=$?
  echo "(exit status $status)"
}

echo "Building corvanth ..."
build

scratch="$(mktemp -d "${TMPDIR:-/tmp}/corvanth-demo.XXXXXX")"
cp -R "$root/examples/demo/." "$scratch/"
cd "$scratch"
echo "Demo host in $scratch"

run create -path config/ -game Vega

echo
echo "Files of the game:"
ls -l games/vega/
echo
echo "Log (config/corvanth.log):"
cat config/corvanth.log
