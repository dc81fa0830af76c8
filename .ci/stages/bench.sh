#!/usr/bin/env bash
# CI stage: runs the whole-program benchmark once at its default size, to show
# that it still prepares its games and runs them; no time is asserted.
set -euo pipefail
cd "$(dirname "$0")/../.."

BENCH_REPS=1 bash scripts/bench.sh default
