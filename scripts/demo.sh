#!/usr/bin/env bash
# The demo: builds corvanth and its tools, copies the shipped example host
# (examples/demo) to a fresh scratch directory, creates the game "Vega" there
# and plays it turn by turn the way a front end does: each turn's orders are
# written with corvanth-orders, the turn runs, its report is shown with
# corvanth-report and removed.  Three empires join, send fleets that fight,
# scout and reinforce, ask for lists and maps, write to each other, and one
# resigns.  The shipped files are never touched.
#
#   CORVANTH_BIN_DIR  use programs built there (corvanth, tools/) instead of building
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"

if [ -z "${CORVANTH_BIN_DIR:-}" ]; then
  bash "$root/scripts/install-deps.sh"
  echo "Building corvanth ..."
  if ! out="$(cd "$root" && cmake --preset default 2>&1 && cmake --build --preset default --target corvanth corvanth-orders corvanth-report corvanth-admin 2>&1)"; then
    printf '%s\n' "$out"
    echo "demo: the build failed" >&2
    exit 1
  fi
  CORVANTH_BIN_DIR="$root/build/default"
fi
CORVANTH_BIN_DIR="$(cd "$CORVANTH_BIN_DIR" && pwd)"
corvanth="$CORVANTH_BIN_DIR/corvanth"
orders="$CORVANTH_BIN_DIR/tools/corvanth-orders"
reports="$CORVANTH_BIN_DIR/tools/corvanth-report"
admin="$CORVANTH_BIN_DIR/tools/corvanth-admin"

scratch="$(mktemp -d "${TMPDIR:-/tmp}/corvanth-demo.XXXXXX")"
cp -R "$root/examples/demo/." "$scratch/"
cd "$scratch"
game=games/vega/
echo "Demo host in $scratch"

# The console of a run, with each progress line (ended by a carriage return)
# on a line of its own, and the run's exit status.
host() {
  echo
  echo "\$ corvanth $*"
  local status=0
  "$corvanth" "$@" | tr '\r' '\n' | sed '/^$/d' || status=$?
  echo "(exit status $status)"
}

# turn TITLE ORDER-LINE...: the front end's part of one turn.
seen=""
turn() {
  echo
  echo "=================== $1"
  shift
  printf '%s\n' "$@" | "$orders" --replace "$game"
  echo "orders.data:"
  "$orders" --list "$game" | sed 's/^/  /'
  host turn -path config/ -game Vega
  echo
  "$reports" "$game"
  json="$("$reports" --json "$game")"
  seen+="$(sed -E 's/.*"letter":"(.)".*/\1/' <<<"$json")"
  rm "$game/report.data"
}

# Fields read back from the last report, as a front end would; each gives
# nothing when the report does not hold what it looks for.
home_of() {
  { grep '"letter":"J"' | grep "\"player_id\":$1," | sed -E 's/.*"homeworld":"([^"]*)".*/\1/'; } <<<"$json" || true
}
ships_on() {  # empire planet: ships on the planet at the start of the next turn
  # The planet list is made before this turn's production, which still adds
  # the planet's production to what it shows.
  { grep '"letter":"P"' | grep "\"empire_name\":\"$1\"" |
    grep -oE "\\{\"name\":\"$2\",[^}]*\\}" |
    sed -E 's/.*"production":(-?[0-9]+),"ships":(-?[0-9]+).*/\1 \2/' |
    while read -r production ships; do echo $(( production + ships )); done; } <<<"$json" || true
}
map_names() {  # every planet that the map views show
  { grep '"letter":"M"' | grep -oE '"name":"[^"]*"' | sed -E 's/"name":"(.*)"/\1/'; } <<<"$json" || true
}

host create -path config/ -game Vega

turn "Turn 1: three empires join, and a fourth asks for a name that is taken" \
  "join 1 Aurora" "join 2 Borealis" "join 3 Cyan" "join 4 aurora"
aurora="$(home_of 1)" borealis="$(home_of 2)" cyan="$(home_of 3)"
# A planet of nobody near the empires, for a scout and a first conquest; when
# the maps show none, Cyan's home planet serves instead.
free="$(map_names | grep -vxF -e "$aurora" -e "$borealis" -e "$cyan" | head -n 1 || true)"
free="${free:-$cyan}"

turn "Turn 2: fleets leave, lists and maps are asked for, messages go out" \
  "send Aurora $aurora $aurora 5" \
  "send Aurora $aurora $free 1" \
  "send Aurora $aurora $cyan 20" \
  "send Aurora $aurora $borealis 1000" \
  "send Borealis $borealis $free 30" \
  "planets Aurora" "fleets Aurora" "map Aurora $aurora" "map Aurora $borealis" \
  "write Aurora * \"Greetings from Aurora\"" \
  "write Cyan borealis \"Shall we?\"" \
  "write Borealis Nobody \"Hello?\"" \
  "planets Borealis"

# Borealis keeps sending its ships away; Aurora gathers its own and strikes.
for t in 3 4 5 6 7 8 9 10; do
  extra=()
  [ "$t" = 3 ] && extra+=("resign Cyan")
  if [ "$t" = 4 ]; then
    strike=$(( $(ships_on Aurora "$aurora" | grep . || echo 1) - 1 ))
    extra+=("send Aurora $aurora $borealis $strike")
  fi
  away="$(ships_on Borealis "$borealis")"
  [ -n "$away" ] && [ "$away" -gt 0 ] && extra+=("send Borealis $borealis $free $away")
  turn "Turn $t" "${extra[@]}" "planets Aurora" "planets Borealis" "fleets Aurora"
  # Done once the victory is reported and the scout has come back with its news.
  case "$seen" in *V*I* | *I*V*) break ;; esac
done

echo
echo "=================== The game after the demo"
echo "Report kinds shown: $(fold -w1 <<<"$seen" | sort -u | tr -d '\n')"
ls -l "$game"
echo
echo "The log (config/corvanth.log), last lines:"
tail -n 12 config/corvanth.log

echo
echo "The turns on record (corvanth-admin history), and the last one played again:"
echo "\$ corvanth-admin history -path config/ -game Vega"
"$admin" history -path config/ -game Vega
last="$("$admin" history -path config/ -game Vega | awk 'NF && $1 ~ /^[0-9]+$/ { t = $1 } END { print t }')"
echo "\$ corvanth-admin replay -path config/ -game Vega -turn $last"
"$admin" replay -path config/ -game Vega -turn "$last"

# The game as an operator sees it: its map and its web page.
mkdir -p views
picture=views/vega.svg
command -v rsvg-convert >/dev/null && picture=views/vega.png
"$admin" -path config/ map -game Vega -o "$picture"
"$admin" -path config/ html -game Vega -o views/page
echo
echo "The map of the game: $scratch/$picture"
echo "Its web page: $scratch/views/page/index.html"
