#!/bin/sh
# A stand-in for the host's programs in the server's tests, linked under the
# names corvanth and corvanth-admin.  It runs the real program unless the
# plan file (standin.plan in the directory it runs in, the server's data
# directory) holds a step for a turn: each `corvanth turn` takes the plan's
# first line away and does what it says:
#   exit:N       end with status N, the game untouched
#   kill-after   play the real turn, then kill the server (SIGKILL)
#   kill-before  kill the server before the turn
#   real         play the real turn
#   sleep:N      wait N seconds, then play the real turn
# Every run is noted in standin.log.
name=$(basename "$0")
if [ "$name" = corvanth ]; then real="$CORVANTH_STANDIN_HOST/corvanth"; else real="$CORVANTH_STANDIN_TOOLS/$name"; fi
echo "$name $*" >> standin.log
case " $* " in
  *" turn "*)
    if [ "$name" = corvanth ] && [ -s standin.plan ]; then
      step=$(head -n 1 standin.plan)
      sed -i 1d standin.plan
      case "$step" in
        exit:*) exit "${step#exit:}" ;;
        kill-after) "$real" "$@"; rc=$?; kill -9 "$PPID"; exit "$rc" ;;
        kill-before) kill -9 "$PPID"; exit 1 ;;
        sleep:*) sleep "${step#sleep:}" ;;
      esac
    fi ;;
esac
exec "$real" "$@"
