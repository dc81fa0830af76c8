#!/usr/bin/env bash
# CI stage: runs the end-to-end tests of the default build once more with the
# corvanth program under valgrind's memcheck.  Any memory error or leak fails
# the stage: valgrind then exits with status 1, which the tests see, and its
# report (kept out of the program's own output) is printed here.
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake --preset default
cmake --build --preset default --target corvanth_e2e

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
valgrind=$(command -v valgrind)
export CORVANTH_TEST_WRAPPER="$valgrind -q --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect,possible --log-file=$logs/memcheck.%p.log"
# The tests that end runs on purpose at a chosen call (the fault switch's
# ":exit", which stands for a crash) run apart, with every memory error
# still fatal but without the leak check: what a run holds when it is
# stopped mid-way is no leak.
stopped='TurnFaultTest.CrashAtAnyCall*:RecordTest.FirstTurnCrashed*:RecordTest.InterruptedCreate*:RecordTest.PruneRemovesTheRepairs*:RecordTest.RecoverPlaysTheRecordedOrders*:RecordTest.UnfinishedTurnRefuses*:RollbackTest.StoppedAtAnyCall*:RollbackTest.RecoverNeverWrites*:RollbackTest.TurnRefusesWhile*:RollbackTest.DamagedJournal*'
status=0
./build/default/tests/corvanth_e2e --gtest_filter="-$stopped" || status=$?
CORVANTH_TEST_WRAPPER="$valgrind -q --error-exitcode=1 --leak-check=no --log-file=$logs/memcheck.%p.log" \
  ./build/default/tests/corvanth_e2e --gtest_filter="$stopped" || status=$?
for log in "$logs"/memcheck.*.log; do
  [ -s "$log" ] || continue
  echo "== $log"
  cat "$log"
  status=1
done
if [ "$status" -ne 0 ]; then
  echo "valgrind: errors reported"
  exit 1
fi
echo "valgrind: no errors"
