#!/usr/bin/env bash
# CI stage: runs the whole-program benchmark once at its default size, to show
# that it still prepares its games and runs them; no time is asserted.
set -euo pipefail
cd "$(dirname "$0")/../.."

BENCH_REPS=1 bash scripts/bench.sh default

# The game server's load benchmark, small, on the default build.
if [ -x build/default/server/corvanth-server ]; then
  BENCH_BUILD=build/default bash scripts/bench.sh server --players 50 --small-games 2 --planets 300
fi
