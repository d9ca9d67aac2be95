#!/usr/bin/env bash
# Runs the README's commands along the ways they end and checks, once each has ended and its
# output is closed, that no process it started runs on, and that a wineserver of another
# prefix, started beforehand as a user would, still runs:
#   demo             the main job whole (quotes for one second);
#   demo-terminated  the main job terminated (TERM, as a time limit does) while Dorv.exe
#                    runs its download;
#   demo-interrupted the main job interrupted (Ctrl-C, INT to its process group) in its
#                    set-up, once its first wineserver runs;
#   screenshots      the screenshots of one window, in a prefix where a killed earlier run
#                    left its wineserver: the command ends that one first and says so.
# The test command runs it after its Windows tests, on the build trees they used, beside
# the test phases that follow them. The demo's feed server listens on a port no other
# program holds (not 2189, which a Dorv.exe of anybody's may hold meanwhile).
#   scripts/leaves-nothing-test.sh [case ...]   (default: every case)
# Prints one line a case ("ok", or what is wrong) and exits non-zero when one failed.
set -uo pipefail
set -m  # job control: each command runs in a process group of its own
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_root=${DORV_BUILD_ROOT:-$root/build}
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(demo demo-terminated demo-interrupted screenshots)
source "$root/scripts/wine-env.sh" >/dev/null
work="$build_root/leaves-nothing"
rm -rf "$work"
mkdir -p "$work"

# The other prefix's server, as a user runs it: nothing of the commands is in its
# environment.
other="$work/other-prefix"
mkdir -p "$other"
(unset DORV_RUNS; export WINEPREFIX=$other; wineserver -p >/dev/null 2>&1 </dev/null)
trap '(export WINEPREFIX=$other; wineserver -k >/dev/null 2>&1 </dev/null)' EXIT
other_server=$(dorv_wine_servers "$other")
[ -n "$other_server" ] || { echo "leaves-nothing: the other prefix's wineserver did not start"; exit 1; }

# A port below the range the system hands out by itself (so that no server started meanwhile
# on a port of the system's choice takes it), that nothing listens on.
feed_port=""
for _ in $(seq 100); do
  candidate=$((20000 + RANDOM % 12000))
  (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null || { feed_port=$candidate; break; }
done
[ -n "$feed_port" ] || { echo "leaves-nothing: no free port for the demo's feed"; exit 1; }

failed=0
fail() { echo "$case: FAILED: $*"; failed=$((failed + 1)); }

# Starts a command as a job of its own, in its own process group (job control: so that INT
# reaches it alone, as Ctrl-C reaches a command a shell runs), its processes marked as the case's, its output going to the case's log through a pipe
# whose end tells that every process holding it has gone.
start() { # command...
  mark="leaves-nothing-$case.$$"
  log="$work/$case.log"
  rm -f "$work/output"; mkfifo "$work/output"
  cat "$work/output" >"$log" &
  reader=$!
  DORV_RUNS="${DORV_RUNS:+$DORV_RUNS }$mark" "$@" >"$work/output" 2>&1 </dev/null &
  command_pid=$!
}

# Waits up to a number of seconds for a line of the log.
wait_for() { # seconds, extended regular expression
  local _
  for _ in $(seq $(($1 * 10))); do
    grep -qE "$2" "$log" && return 0
    kill -0 "$command_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Waits for the command's end and its output's, then looks for what it left; what it did
# leave is ended here, so that the next case starts clean.
finish() { # expected: "ok" for an exit status of 0, anything else for any
  local rc _ left
  wait "$command_pid"; rc=$?
  for _ in $(seq 600); do kill -0 "$reader" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$reader" 2>/dev/null && fail "its output was still open a minute after it ended"
  left=$(for pid in $(dorv_run_pids "$mark"); do
           printf '  %s %s\n' "$pid" "$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"; done)
  if [ -n "$left" ]; then
    fail "left running:"; echo "$left"
    for pid in $(dorv_run_pids "$mark"); do
      dorv_is_wineserver "$pid" && dorv_wine_end_server "$pid" "$(dorv_prefix_of "$pid")"
      kill -KILL "$pid" 2>/dev/null
    done
  fi
  [ "$1" != ok ] || [ "$rc" -eq 0 ] || { fail "it ended with $rc; its output:"; tail -30 "$log" | sed 's/^/  /'; }
  dorv_process_runs "$other_server" \
    || fail "the wineserver of the other prefix $other (pid $other_server) was ended"
  kill "$reader" 2>/dev/null
}

for case in "${cases[@]}"; do
  errors=$failed
  case $case in
  demo)
    start env DORV_DEMO_ROOT="$work/demo" DORV_DEMO_FEED_PORT="$feed_port" DORV_DEMO_QUOTE_SECONDS=1 "$root/scripts/demo.sh"
    finish ok ;;
  demo-terminated)
    start env DORV_DEMO_ROOT="$work/demo" DORV_DEMO_FEED_PORT="$feed_port" "$root/scripts/demo.sh"
    # Dorv.exe's window is up (the watcher answers its boxes), its download under way.
    if wait_for 300 '^== Dorv.exe' && sleep 5 && dorv_process_runs "$command_pid"; then
      kill -TERM "$command_pid"
      finish any
    else
      kill -TERM "$command_pid"
      finish any
      fail "the demo had ended before Dorv.exe ran; its output:"; tail -5 "$log" | sed 's/^/  /'
    fi ;;
  demo-interrupted)
    start env DORV_DEMO_ROOT="$work/demo" DORV_DEMO_FEED_PORT="$feed_port" "$root/scripts/demo.sh"
    # Early, in its set-up, once a wineserver of its own runs.
    server=""
    for _ in $(seq 600); do
      for pid in $(dorv_run_pids "$mark"); do dorv_is_wineserver "$pid" && server=$pid; done
      [ -z "$server" ] || break
      sleep 0.1
    done
    [ -n "$server" ] || fail "no wineserver of the demo ran within a minute"
    kill -INT -- "-$command_pid"
    finish any ;;
  screenshots)
    x11="$dorv_wine_base-x11"
    mkdir -p "$x11"
    # The server of an earlier run that was killed: its run's id names no running command.
    (export DORV_RUNS=0.0 WINEPREFIX=$x11; wineserver -p >/dev/null 2>&1 </dev/null)
    stale=$(dorv_wine_servers "$x11")
    start env DORV_SCREENSHOT_WINEPREFIX="$x11" "$root/scripts/screenshots.sh" "$work/screenshots" login
    finish ok
    if [ -z "$stale" ]; then
      fail "the earlier run's wineserver did not start"
    else
      grep -q "ending the wineserver (pid $stale) that an earlier run left running" "$log" \
        || fail "it did not say it ended the earlier run's wineserver"
      ! dorv_process_runs "$stale" \
        || { fail "the earlier run's wineserver runs on"; dorv_wine_end_server "$stale" "$x11"; }
    fi ;;
  *)
    fail "no such case" ;;
  esac
  [ "$failed" -ne "$errors" ] || echo "$case: ok"
done
exit $((failed > 0))
