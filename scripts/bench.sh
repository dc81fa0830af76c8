#!/usr/bin/env bash
# The whole-program benchmark: builds corvanth in Release (build/bench), makes
# each game from scratch in a scratch directory, and times whole corvanth runs
# against copying the same game directory (cp -r) in the same run.
#
#   scripts/bench.sh [default|large|huge|all]   (default: default)
#   scripts/bench.sh server [OPTIONS]           the game server under load
#                   (bench/server_load.py: 1,000 players over loopback saving
#                   orders and reading reports while a large game's turn
#                   runs; OPTIONS go to it, see its --help)
#
# For every workload it prints the median time of the runs, the median time
# of the copy, their ratio and the peak memory of one more run (maximum
# resident set, from /usr/bin/time).  The console of every run goes to a file,
# so it is written as it is made, line by line.
#
#   BENCH_REPS      runs per workload (default 3)
#   BENCH_BUILD     use the programs of this build directory instead of building
#   BENCH_KEEP      keep the scratch directory (its name is printed)
#   BENCH_SYNC      0: start each timed command straight after the untimed
#                   preparation, whose writes may still be going to the disk
#                   (default 1: a sync before each timed command)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
sizes="${1:-default}"
if [ "$sizes" = server ]; then
  shift
  if [ -z "${BENCH_BUILD:-}" ]; then
    bash "$root/scripts/install-deps.sh"
    BENCH_BUILD="$root/build/bench-server"
    if ! out="$(cmake -S "$root" -B "$BENCH_BUILD" -DCMAKE_BUILD_TYPE=Release -DCORVANTH_BUILD_TESTS=OFF \
        -DCORVANTH_BUILD_TOOLS=ON -DCORVANTH_BUILD_SERVER=ON 2>&1 &&
        cmake --build "$BENCH_BUILD" -j 8 --target corvanth-server 2>&1)"; then
      printf '%s\n' "$out"
      echo "bench: the build failed" >&2
      exit 1
    fi
  fi
  exec /usr/bin/python3 "$root/bench/server_load.py" --server "$BENCH_BUILD/server/corvanth-server" \
    --pages "$root/server/pages" "$@"
fi
case "$sizes" in
  all) sizes="default large huge" ;;
  default | large | huge) ;;
  *)
    echo "usage: scripts/bench.sh [default|large|huge|all] | server [OPTIONS]" >&2
    exit 10
    ;;
esac
reps="${BENCH_REPS:-3}"
sync_first="${BENCH_SYNC:-1}"

if [ -z "${BENCH_BUILD:-}" ]; then
  bash "$root/scripts/install-deps.sh"
  BENCH_BUILD="$root/build/bench"
  if ! out="$(cmake -S "$root" -B "$BENCH_BUILD" -DCMAKE_BUILD_TYPE=Release \
      -DCORVANTH_BUILD_BENCH=ON -DCORVANTH_BUILD_TESTS=OFF -DCORVANTH_BUILD_TOOLS=OFF 2>&1 &&
      cmake --build "$BENCH_BUILD" -j 8 --target corvanth corvanth-benchgen 2>&1)"; then
    printf '%s\n' "$out"
    echo "bench: the build failed" >&2
    exit 1
  fi
fi
BENCH_BUILD="$(cd "$BENCH_BUILD" && pwd)"
corvanth="$BENCH_BUILD/corvanth"
benchgen="$BENCH_BUILD/bench/corvanth-benchgen"

scratch="$(mktemp -d "${TMPDIR:-/tmp}/corvanth-bench.XXXXXX")"
if [ -n "${BENCH_KEEP:-}" ]; then
  echo "Scratch directory: $scratch"
else
  trap 'rm -rf "$scratch"' EXIT
fi
cd "$scratch"
mkdir -p config
echo "logfile config/corvanth.log" >config/corvanth.data
echo "games/g/" >config/gamelist.data
: >console.txt

now() { date +%s%N; }

median() {  # the middle one of the numbers given
  printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

host() {  # a run of corvanth; a non-zero status stops the benchmark
  if ! "$corvanth" "$@" -path config/ -game G >>console.txt; then
    echo "bench: corvanth $* failed, see $scratch/console.txt" >&2
    exit 1
  fi
}

# row LABEL CORVANTH_NS COPY_NS KIB
row() {
  awk -v l="$1" -v c="$2" -v k="$3" -v m="$4" 'BEGIN {
    printf "%-44s %10.1f ms %9.1f ms %8.1f %9.1f MiB\n", l, c / 1e6, k / 1e6, c / k, m / 1024 }'
}

# game NAME PLANETS BOUND: an empty game directory with its detail file.
game() {
  rm -rf games
  mkdir -p games/g
  {
    echo "name G"
    echo "planets $2"
    echo "xmin -$3"
    echo "xmax $3"
    echo "ymin -$3"
    echo "ymax $3"
  } >games/g/detail.data
}

# Lets the disk take what the untimed steps wrote (a game directory copied
# or removed a moment ago) before a timed command, which would otherwise
# share the disk with that write-back: the run and the copy alike.
settle() {
  if [ "$sync_first" != 0 ]; then sync; fi
}

# measure LABEL COMMAND PREPARE: PREPARE puts the game in its starting state
# before each run (not timed); then corvanth runs COMMAND, and the game
# directory it leaves is copied for the comparison.
measure() {
  local label="$1" command="$2" prepare="$3"
  local runs=() copies=()
  for _ in $(seq "$reps"); do
    $prepare
    settle
    local t0 t1
    t0=$(now)
    host "$command"
    t1=$(now)
    runs+=($((t1 - t0)))
    rm -rf games/copy
    settle
    t0=$(now)
    cp -r games/g games/copy
    t1=$(now)
    copies+=($((t1 - t0)))
  done
  rm -rf games/copy
  $prepare
  /usr/bin/time -f %M -o peak.txt "$corvanth" "$command" -path config/ -game G >>console.txt
  row "$label" "$(median "${runs[@]}")" "$(median "${copies[@]}")" "$(tail -n 1 peak.txt)"
}

# The create workload starts from the game directory holding only detail.data.
fresh_game() {
  find games/g -mindepth 1 -maxdepth 1 ! -name detail.data -exec rm -rf {} +
}

# The turn workload starts from the copy made after the setup turns.
saved_turn() {
  rm -rf games/g
  cp -r games/turn games/g
}

workload() {  # NAME PLANETS BOUND EMPIRES SENDS_PER_EMPIRE
  local name="$1" planets="$2" bound="$3" empires="$4" sends="$5"
  game "$name" "$planets" "$bound"
  measure "$name: create, $planets planets on -$bound..$bound" create fresh_game
  # Setup: the empires join, then send their first fleets, which are still in
  # flight after the measured turn's movement.
  fresh_game
  host create
  "$benchgen" games/g joins "$empires"
  host turn
  rm games/g/report.data
  "$benchgen" games/g sends "$sends" 40
  host turn
  rm games/g/report.data
  "$benchgen" games/g sends "$sends" 40 lists
  rm -rf games/turn
  cp -r games/g games/turn
  measure "$name: turn, $empires empires, $((empires * sends)) sends + lists" turn saved_turn
}

printf '%-44s %13s %12s %8s %13s\n' workload corvanth copy ratio "peak memory"
for size in $sizes; do
  case "$size" in
    default) workload default 121 20 8 4 ;;
    large) workload large 10000 100 500 10 ;;
    huge) workload huge 40000 200 2000 10 ;;
  esac
done
