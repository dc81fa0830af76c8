#!/usr/bin/env bash
# Plays a few turns of a created game: empires join, ask for their planets,
# fleets and maps, write to each other and resign.  Between turns a small
# helper stands in for the front end: it writes orders.data and shows, then
# removes, report.data.
#
# usage: scripts/demo-turns.sh <config-dir> <game-name> <game-dir>
#   CORVANTH_PROGRAM  the corvanth program  (default build/default/corvanth)
#   ORDERS_HELPER     the front-end helper  (default build/default/tests/corvanth_demo_orders)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
corvanth="${CORVANTH_PROGRAM:-$root/build/default/corvanth}"
helper="${ORDERS_HELPER:-$root/build/default/tests/corvanth_demo_orders}"
if [ $# -ne 3 ]; then
  sed -n 's/^# \{0,1\}//;7,9p' "$0"
  exit 2
fi
config="$1" game="$2" dir="$3"

report=""
# turn <title> <order>...: writes the orders, runs the turn, shows its report.
turn() {
  echo
  echo "== $1"
  shift
  printf '   order: %s\n' "$@"
  "$helper" write "$dir" "$@"
  "$corvanth" turn -path "$config" -game "$game"
  echo
  report="$("$helper" show "$dir")"
  echo "$report"
  rm -f "$dir/report.data"
}
# The home planet that the join of player $1 reported.
home_of() { awk -v id="$1" '$1 == "J" && $2 == id { print $3 }' <<<"$report"; }

turn "Turn 1: three empires join" "J 1 Aurora" "J 2 Borealis" "J 3 Cyan"
aurora="$(home_of 1)" borealis="$(home_of 2)"

turn "Turn 2: lists, maps and messages" "P Aurora" "F Aurora" "M Aurora $aurora" \
  "M Borealis $aurora" "W Aurora * Greetings from Aurora" "W Cyan borealis Shall we?" \
  "W Cyan Nobody Hello?"

turn "Turn 3: Cyan resigns, Aurora sends ships" "R Cyan" "J 4 Cyan" \
  "S Aurora $aurora $borealis 10" "F Aurora" "P Cyan"

turn "Turn 4: Cyan joins again" "J 4 Cyan" "F Aurora" "W Borealis * Welcome back"
