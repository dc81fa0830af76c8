#!/usr/bin/env bash
# CI stage: builds the libFuzzer targets (preset "fuzz") and runs each one for
# CORVANTH_FUZZ_SECONDS seconds (default 30) on a copy of its kept corpus, so
# the repository stays unchanged.  Any crash, leak, sanitizer report or hang
# fails the stage; the inputs that caused it are kept in build/fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
seconds="${CORVANTH_FUZZ_SECONDS:-30}"

cmake --preset fuzz
cmake --build --preset fuzz

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
findings="$root/build/fuzz/findings"
mkdir -p "$findings"
failed=()
for dir in fuzz/corpus/*/; do
  target=$(basename "$dir")
  mkdir -p "$work/$target"
  cp "$dir"* "$work/$target/"
  echo "== fuzzing $target for ${seconds}s"
  if ! (cd "$work" && "$root/build/fuzz/fuzz/${target}_fuzz" -max_total_time="$seconds" \
          -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
          -artifact_prefix="$findings/${target}-" "$work/$target"); then
    failed+=("$target")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found faults in: ${failed[*]} (inputs in $findings)"
  exit 1
fi
echo "fuzzing: no findings"
