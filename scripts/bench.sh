#!/usr/bin/env bash
# The whole-program benchmark: builds corvanth in Release (build/bench), makes
# each game from scratch in a scratch directory, and times whole corvanth runs
# against a limit no durable run can beat, measured in the same run: copying
# the game's own files as the run leaves them (the tables, orders.data,
# report.data and the detail file; not history/) into a fresh directory and
# putting the copies and the directory on the disk.
#
#   scripts/bench.sh [default|large|huge|all]   (default: default)
#   scripts/bench.sh server [OPTIONS]           the game server under load
#                   (bench/server_load.py: 1,000 players over loopback saving
#                   orders and reading reports while a large game's turn
#                   runs; OPTIONS go to it, see its --help)
#
# For every workload it prints the median time of the runs, the median time
# of the limit, their ratio and the peak memory of one more run (maximum
# resident set, from /usr/bin/time).  The console of every run goes to a file,
# so it is written as it is made, line by line.
#
# Then the report tools on the report of one turn of broadcast messages (a
# report of 64 MiB at the default size, 1 GiB large, 4 GiB huge):
# corvanth-admin preview (which plays the turn itself, to /dev/null) and
# corvanth-report as text and with --split, each with its time and its peak
# memory, which stays bounded by the largest record whatever the report's size.
#
#   BENCH_REPS      runs per workload (default 3)
#   BENCH_BUILD     use the programs of this build directory instead of building
#   BENCH_BEFORE    also time the corvanth of this build directory (another
#                   version, say) on the same workloads against the same
#                   limit, each in a row of its own marked "(before)"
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
      -DCORVANTH_BUILD_BENCH=ON -DCORVANTH_BUILD_TESTS=OFF -DCORVANTH_BUILD_TOOLS=ON 2>&1 &&
      cmake --build "$BENCH_BUILD" -j 8 --target corvanth corvanth-benchgen corvanth-admin \
        corvanth-report 2>&1)"; then
    printf '%s\n' "$out"
    echo "bench: the build failed" >&2
    exit 1
  fi
fi
BENCH_BUILD="$(cd "$BENCH_BUILD" && pwd)"
corvanth="$BENCH_BUILD/corvanth"
benchgen="$BENCH_BUILD/bench/corvanth-benchgen"
admin_tool="$BENCH_BUILD/tools/corvanth-admin"
report_tool="$BENCH_BUILD/tools/corvanth-report"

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
  run_with "$corvanth" "$@"
}

run_with() {  # PROGRAM COMMAND: a run of that corvanth
  local program="$1"
  shift
  if ! "$program" "$@" -path config/ -game G >>console.txt; then
    echo "bench: $program $* failed, see $scratch/console.txt" >&2
    exit 1
  fi
}

# The limit: the game's own files as the run left them copied into a fresh
# directory, then each copy and the directory synced.
copy_game_files() {
  rm -rf games/copy
  mkdir games/copy
  find games/g -mindepth 1 -maxdepth 1 -type f -exec cp -t games/copy {} +
  sync games/copy/* games/copy
}

# row LABEL CORVANTH_NS COPY_NS KIB
row() {
  awk -v l="$1" -v c="$2" -v k="$3" -v m="$4" 'BEGIN {
    printf "%-53s %10.1f ms %9.1f ms %8.1f %9.1f MiB\n", l, c / 1e6, k / 1e6, c / k, m / 1024 }'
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

# measure LABEL COMMAND PREPARE [PROGRAM]: PREPARE puts the game in its
# starting state before each run (not timed); then corvanth (or PROGRAM)
# runs COMMAND, and the game's own files it leaves are copied for the limit.
measure() {
  local label="$1" command="$2" prepare="$3" program="${4:-$corvanth}"
  local runs=() copies=()
  for _ in $(seq "$reps"); do
    $prepare
    settle
    local t0 t1
    t0=$(now)
    run_with "$program" "$command"
    t1=$(now)
    runs+=($((t1 - t0)))
    rm -rf games/copy
    settle
    t0=$(now)
    copy_game_files
    t1=$(now)
    copies+=($((t1 - t0)))
  done
  rm -rf games/copy
  $prepare
  /usr/bin/time -f %M -o peak.txt "$program" "$command" -path config/ -game G >>console.txt
  row "$label" "$(median "${runs[@]}")" "$(median "${copies[@]}")" "$(tail -n 1 peak.txt)"
}

# Both: the corvanth measured, and the one of BENCH_BEFORE when given.
measure_both() {
  measure "$@"
  if [ -n "${BENCH_BEFORE:-}" ]; then
    measure "$1 (before)" "$2" "$3" "$BENCH_BEFORE/corvanth"
  fi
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
  measure_both "$name: create, $planets planets on -$bound..$bound" create fresh_game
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
  measure_both "$name: turn, $empires empires, $((empires * sends)) sends + lists" turn saved_turn
}

# tool LABEL REPORT_BYTES COMMAND...: one timed run of a tool, its output to
# /dev/null; a failure stops the benchmark.
tool() {
  local label="$1" bytes="$2"
  shift 2
  settle
  if ! /usr/bin/time -f '%e %M' -o tool.txt "$@" >/dev/null 2>>console.txt; then
    echo "bench: $* failed, see $scratch/console.txt" >&2
    exit 1
  fi
  read -r secs kib <tool.txt
  awk -v l="$label" -v s="$secs" -v k="$kib" -v b="$bytes" 'BEGIN {
    printf "%-44s %10.2f s %9.1f MiB %9.1f MiB\n", l, s, k / 1024, b / 1048576 }'
}

tools_workload() {  # NAME MIB
  local name="$1" mib="$2"
  game "$name" 121 20
  host create
  "$benchgen" games/g joins 8
  host turn
  rm games/g/report.data
  "$benchgen" games/g mail "$mib"
  # preview plays the turn itself; the real turn then writes the same report.
  local orders_bytes
  orders_bytes=$(stat -c %s games/g/orders.data)
  tool "$name: admin preview, $((orders_bytes >> 20)) MiB of orders" $((orders_bytes * 8)) \
    "$admin_tool" -path config/ -game G preview --seed 1
  host turn
  local bytes
  bytes=$(stat -c %s games/g/report.data)
  tool "$name: corvanth-report (text)" "$bytes" "$report_tool" games/g
  tool "$name: corvanth-report --split" "$bytes" "$report_tool" --split split games/g
  rm -rf split games/g/report.data
}


if [ -n "${BENCH_BEFORE:-}" ]; then BENCH_BEFORE="$(cd "$BENCH_BEFORE" && pwd)"; fi
printf '%-53s %13s %12s %8s %13s\n' workload corvanth limit ratio "peak memory"
for size in $sizes; do
  case "$size" in
    default) workload default 121 20 8 4 ;;
    large) workload large 10000 100 500 10 ;;
    huge) workload huge 40000 200 2000 10 ;;
  esac
done
echo
printf '%-44s %12s %13s %13s\n' "tool workload" time "peak memory" report
for size in $sizes; do
  case "$size" in
    default) tools_workload default 64 ;;
    large) tools_workload large 1024 ;;
    huge) tools_workload huge 4096 ;;
  esac
done
