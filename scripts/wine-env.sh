# Sourced by the scripts that run Windows programs: one private Wine prefix for the
# suite's tests, headless through Wine's null graphics driver.
#
# The width. The shipped programs are 32-bit and run under Wine's 32-bit loader (Debian's
# wine32). Some machines run 64-bit code only: their kernel refuses every i386 program, so
# no 32-bit Wine starts there. On those the Windows tests run on a 64-bit build of the same
# sources under Debian's 64-bit Wine. Which one a machine is, a probe tells: it runs a
# tiny i386 program and looks at what it answers (dorv_runs_32bit_programs).
#   DORV_WINE_WIDTH=32|64  the width in use; unset, the probe decides (32 where the
#                          machine runs 32-bit programs). The Windows test programs' own
#                          runner (wine-run) is given it by their build. Setting 64 on a
#                          machine that runs 32-bit programs takes the 64-bit route, for
#                          checking that route only.
# After sourcing: DORV_WINE_WIDTH (exported), dorv_wine_why (one line: why this width;
# exported with the width as DORV_WINE_WHY, for the scripts the command runs),
# WINELOADER, WINEARCH and WINEPREFIX of that width. Every Wine tool goes through
# $WINELOADER ("$WINELOADER" reg ..., dorv_winepath): Debian's /usr/bin/wine and
# /usr/bin/winepath run the 32-bit loader whenever wine32 is installed, whatever the
# prefix.

# Runs a 32-bit x86 Linux program that only exits with code 42: the kernel either runs it
# or refuses it (ENOEXEC on a machine that runs 64-bit user code only). Made here from its
# bytes: an ELF header, one loadable segment, and mov eax,1; mov ebx,42; int 0x80.
dorv_runs_32bit_programs() {
  local folder rc
  folder=$(mktemp -d "${TMPDIR:-/tmp}/dorv-probe.XXXXXX") || return 1
  printf '\177ELF\001\001\001\000\000\000\000\000\000\000\000\000'`  # 32-bit, little-endian
        `'\002\000\003\000\001\000\000\000\124\200\004\010'`        # executable, i386, entry
        `'\064\000\000\000\000\000\000\000\000\000\000\000'`        # program headers at 52
        `'\064\000\040\000\001\000\000\000\000\000\000\000'`        # one of 32 bytes
        `'\001\000\000\000\000\000\000\000\000\200\004\010\000\200\004\010'`  # load all at 0x8048000
        `'\140\000\000\000\140\000\000\000\005\000\000\000\000\020\000\000'`  # 96 bytes, r-x
        `'\270\001\000\000\000\273\052\000\000\000\315\200' >"$folder/probe"
  chmod +x "$folder/probe"
  "$folder/probe" >/dev/null 2>&1 </dev/null
  rc=$?
  rm -rf "$folder"
  [ "$rc" -eq 42 ]
}

if [ -z "${DORV_WINE_WIDTH:-}" ]; then
  if dorv_runs_32bit_programs; then
    DORV_WINE_WIDTH=32
    dorv_wine_why="this machine runs 32-bit programs"
  else
    DORV_WINE_WIDTH=64
    dorv_wine_why="this machine cannot run 32-bit programs"
  fi
else
  case $DORV_WINE_WIDTH in
    64) dorv_wine_why="DORV_WINE_WIDTH=64 asks for the 64-bit route" ;;
    32) dorv_wine_why="DORV_WINE_WIDTH=32 asks for the 32-bit route" ;;
    *) echo "wine-env: DORV_WINE_WIDTH must be 32 or 64, not '$DORV_WINE_WIDTH'" >&2; return 2 ;;
  esac
  # Where a command that sourced this before decided the width, its reason holds.
  dorv_wine_given_why=${DORV_WINE_WHY:-}
  [ "${dorv_wine_given_why%%:*}" != "$DORV_WINE_WIDTH" ] || dorv_wine_why=${dorv_wine_given_why#*:}
fi
export DORV_WINE_WIDTH DORV_WINE_WHY="$DORV_WINE_WIDTH:$dorv_wine_why"
# The Windows build the tests run on: "win" (the shipped 32-bit programs) or "win64".
if [ "$DORV_WINE_WIDTH" = 64 ]; then dorv_wine_config=win64; else dorv_wine_config=win; fi

# One prefix a width: a 64-bit prefix runs no 32-bit loader here, and the other way round.
if [ "$DORV_WINE_WIDTH" = 64 ]; then
  export WINEARCH=win64 WINELOADER=/usr/lib/wine/wine64
  dorv_wine_suffix=64
else
  export WINEARCH=win32 WINELOADER=/usr/lib/wine/wine
  dorv_wine_suffix=
fi
export WINEPREFIX="${DORV_WINEPREFIX:-${XDG_DATA_HOME:-$HOME/.local/share}/dorv-wine$dorv_wine_suffix}"
# Some tests run in a lane: a prefix of its own beside the shared one (DORV_WINE_LANE=NAME
# gives WINEPREFIX-NAME), with its own wineserver, desktop and registry, where the lane's
# tests run one at a time:
#   own-desktop  the tests that check the keyboard focus: on the shared desktop, a window
#                another test shows takes the activation, and the focus with it;
#   programs-N   the tests that run Dorv.exe: it runs once a desktop and keeps its settings
#                in the user's registry, so on one desktop its tests wait for each other;
#                in lanes they run side by side, their waits on the programs overlapping.
# The lanes' names are those of DORV_WINE_LANES in cmake/Dorv.cmake.
dorv_wine_lanes=(own-desktop programs-1 programs-2 programs-3 programs-4)
dorv_wine_base=$WINEPREFIX
if [ -n "${DORV_WINE_LANE:-}" ]; then export WINEPREFIX="$WINEPREFIX-$DORV_WINE_LANE"; fi
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

# winepath of the width in use.
dorv_winepath() { "$WINELOADER" winepath "$@" 2>/dev/null </dev/null; }

# The processor the prefix's Windows reports, as the running wineserver holds its registry
# (system.reg on disk is written later): x86 in a 32-bit prefix, AMD64 in a 64-bit one.
dorv_wine_processor() {
  "$WINELOADER" reg query 'HKLM\System\CurrentControlSet\Control\Session Manager\Environment' \
      /v PROCESSOR_ARCHITECTURE 2>/dev/null </dev/null | tr -d '\r' | awk '$1 == "PROCESSOR_ARCHITECTURE" { print $3 }'
}

# Boots the prefix once. The prefix is ready when it holds the mark .dorv-ready, which
# only a boot that succeeded writes; one of ours that is not ready (a boot that failed
# halfway left .dorv-booting) or that is of the other width is made afresh.
dorv_wine_boot() {
  local arch_line="#arch=$WINEARCH" processor=x86
  [ "$DORV_WINE_WIDTH" = 32 ] || processor=AMD64
  if [ -f "$WINEPREFIX/.dorv-ready" ] || [ -f "$WINEPREFIX/.dorv-booting" ]; then
    if [ ! -f "$WINEPREFIX/.dorv-ready" ] || [ -f "$WINEPREFIX/.dorv-booting" ] \
        || { [ -f "$WINEPREFIX/system.reg" ] && ! grep -qx "$arch_line" "$WINEPREFIX/system.reg"; }; then
      wineserver -k >/dev/null 2>&1 </dev/null || true
      rm -rf "$WINEPREFIX"
    fi
  fi
  mkdir -p "$WINEPREFIX"
  dorv_wine_end_stale
  # A persistent wineserver with its output discarded (otherwise ctest waits on Wine's
  # service processes holding its pipes).
  [ "${1:-}" != persistent ] || wineserver -p >/dev/null 2>&1 </dev/null || true
  if [ ! -f "$WINEPREFIX/.dorv-ready" ]; then
    touch "$WINEPREFIX/.dorv-booting"
    if "$WINELOADER" wineboot -i >/dev/null 2>&1 </dev/null && [ "$(dorv_wine_processor)" = "$processor" ]; then
      touch "$WINEPREFIX/.dorv-ready"
      rm -f "$WINEPREFIX/.dorv-booting"
    else
      echo "wine-env: booting the $DORV_WINE_WIDTH-bit Wine prefix $WINEPREFIX failed" >&2
      return 1
    fi
  fi
}

# Ends the prefix's wineserver and every Windows process of the prefix, when this command
# started it (dorv_run_begin): one that another command runs is left to that one. A
# wineserver that outlives a run can be left holding a listening socket whose program has
# ended (seen: the feed port, 2189, with a connection nobody accepts), which it then polls
# without pause, taking a core and the port from every later run: the test command ends
# its prefixes' servers when its Windows tests are done.
dorv_wine_end() {
  local pid
  for pid in $(dorv_wine_servers "$WINEPREFIX"); do
    ! dorv_run_holds "$pid" "${DORV_RUNS:+${DORV_RUNS##* }}" || dorv_wine_end_server "$pid" "$WINEPREFIX"
  done
  return 0
}

# Ends the wineservers of the shared prefix and of every lane.
dorv_wine_end_all() {
  (unset DORV_WINE_LANE; export WINEPREFIX=$dorv_wine_base; dorv_wine_end)
  local lane
  for lane in "${dorv_wine_lanes[@]}"; do
    (export WINEPREFIX=$dorv_wine_base-$lane; dorv_wine_end)
  done
}

# The pids of the wineservers of a prefix (of this user: another's are not readable). A
# process belongs to a prefix by the WINEPREFIX of its environment, the one it was started
# with: Wine gives its own to every server and program it starts.
dorv_wine_servers() { # prefix
  local file pid
  for file in $(env -u DORV_RUNS grep -lzx "WINEPREFIX=$(dorv_grep_quote "$1")" /proc/[0-9]*/environ 2>/dev/null); do
    pid=${file#/proc/}; pid=${pid%/environ}
    ! dorv_is_wineserver "$pid" || echo "$pid"
  done
}

dorv_is_wineserver() { # pid
  local exe
  exe=$(readlink "/proc/$1/exe" 2>/dev/null) && [[ ${exe##*/} == wineserver* ]]
}

# The WINEPREFIX a process was started with.
dorv_prefix_of() { # pid
  tr '\0' '\n' <"/proc/$1/environ" 2>/dev/null | sed -n 's/^WINEPREFIX=//p'
}

# Ends one wineserver of a prefix: it ends its Windows programs and then itself; one that
# does not within ten seconds is killed, and its programs end with it.
dorv_wine_end_server() { # pid, prefix
  WINEPREFIX=$2 wineserver -k >/dev/null 2>&1 </dev/null || true
  local _
  for _ in $(seq 100); do dorv_process_runs "$1" || return 0; sleep 0.1; done
  kill -KILL "$1" 2>/dev/null || true
}

# A wineserver of this prefix that a command started (dorv_run_begin) which has ended was
# left by a run that was killed hard: later programs would reach it, in the network and
# state of that run, so it goes before the prefix is used. One that no command started
# (the user's, a ctest run by hand) is theirs.
dorv_wine_end_stale() {
  local pid ids
  for pid in $(dorv_wine_servers "$WINEPREFIX"); do
    ids=$(dorv_run_ids "$pid")
    [ -n "$ids" ] && ! dorv_run_alive "${ids##* }" || continue
    echo "wine-env: ending the wineserver (pid $pid) that an earlier run left running in $WINEPREFIX"
    dorv_wine_end_server "$pid" "$WINEPREFIX"
  done
}

# The processes a command starts, and their end.
# The README's commands end every process they started, however they end (finished,
# failed, interrupted, terminated, killed): each calls dorv_run_begin, which gives the
# command an id (its pid and start time) and adds it to DORV_RUNS, which every program it
# starts inherits: Wine's servers and Windows programs, test servers, Xvfb. A process is
# the command's when its environment holds the id, so a process somebody else started (a
# wineserver of another prefix, one another running command started) is never taken for
# one. DORV_RUNS holds the ids of the commands this one runs within too, so that each of
# those finds the processes of this one as its own.

# A process's id as a run: its pid and start time (so that a later process of the same
# pid is another).
dorv_process_id() { # pid
  local stat fields
  { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
  read -ra fields <<<"${stat##*) }"
  echo "$1.${fields[19]}"
}

# Whether a process runs (one that has ended but is not yet reaped does not).
dorv_process_runs() { # pid
  local stat fields
  { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
  read -ra fields <<<"${stat##*) }"
  [ "${fields[0]}" != Z ] && [ "${fields[0]}" != X ]
}

# Whether the command of a run id still runs.
dorv_run_alive() { # id
  [ "$(dorv_process_id "${1%%.*}")" = "$1" ]
}

# The run ids a process was started with.
dorv_run_ids() { # pid
  tr '\0' '\n' <"/proc/$1/environ" 2>/dev/null | sed -n 's/^DORV_RUNS=//p'
}

# Whether a process was started by the command of a run id (or by one it ran).
dorv_run_holds() { # pid, id
  local id
  for id in $(dorv_run_ids "$1"); do [ "$id" != "$2" ] || return 0; done
  return 1
}

dorv_grep_quote() { printf '%s' "$1" | sed 's/[][\\.*^$]/\\&/g'; }

# The pids of the processes of a run (default: this command's), but for the shell of this
# command itself, its subshells that run this (the caller's line of parents up to it) and
# its watcher.
dorv_run_pids() { # [id]
  local id=${1:-${dorv_run_id:-}} file pid stat fields own=" "
  [ -n "$id" ] || return 0
  pid=$BASHPID
  while [ "$pid" -gt 1 ] && { read -r stat <"/proc/$pid/stat"; } 2>/dev/null; do
    own+="$pid "
    [ "$pid" != "$$" ] || break
    read -ra fields <<<"${stat##*) }"
    pid=${fields[1]}
  done
  own+="$$ ${dorv_run_watcher:-} "
  id=$(dorv_grep_quote "$id")
  for file in $(env -u DORV_RUNS grep -lzE "^DORV_RUNS=(.* )?$id( .*)?\$" /proc/[0-9]*/environ 2>/dev/null); do
    pid=${file#/proc/}; pid=${pid%/environ}
    [[ $own != *" $pid "* ]] || continue
    # Not the subshell that ran the search (a child of this one), nor one that has ended.
    { read -r stat <"/proc/$pid/stat"; } 2>/dev/null || continue
    read -ra fields <<<"${stat##*) }"
    [ "${fields[1]}" = "$BASHPID" ] || [ "${fields[0]}" = Z ] || echo "$pid"
  done
}

# Marks this command and every process it starts from here on as its own (the command
# starts again, with the mark in its environment, so that its subshells carry it too), and
# ends them when it ends: on its way out (EXIT; Ctrl-C ends it once the program it waits
# on has handled it), and, for the ways out where no shell code runs (TERM, a time limit,
# KILL), by a watcher that waits for the command's end. The watcher keeps the command's
# output open: a caller reading it sees its end once the processes are gone.
#   dorv_run_begin SCRIPT [argument ...]   (the command's own path and arguments)
dorv_run_begin() {
  local self
  self=$(dorv_process_id $$)
  if [ "${DORV_RUNS:+${DORV_RUNS##* }}" != "$self" ]; then
    export DORV_RUNS=${DORV_RUNS:+$DORV_RUNS }$self
    exec "$BASH" "$@"
  fi
  dorv_run_id=$self
  dorv_run_outer=${DORV_RUNS% *}
  [ "$dorv_run_outer" != "$DORV_RUNS" ] || dorv_run_outer=""
  (
    trap '' INT TERM HUP
    export DORV_RUNS=$dorv_run_outer
    tail --pid=$$ -s 0.2 -f /dev/null </dev/null >/dev/null 2>&1
    dorv_run_end
  ) </dev/null &
  dorv_run_watcher=$!
  trap dorv_run_end EXIT
  trap 'exit 130' INT
}

# Ends every process of this command: the wineservers first, each through its prefix (it
# ends its Windows programs), then the others, asked to (TERM) and after five seconds
# made to (KILL).
dorv_run_end() {
  [ -n "${dorv_run_id:-}" ] || return 0
  (
    set +e  # on the way out, whatever fails
    export DORV_RUNS=$dorv_run_outer
    local pid prefix pids round
    for pid in $(dorv_run_pids); do
      dorv_is_wineserver "$pid" && prefix=$(dorv_prefix_of "$pid") && [ -n "$prefix" ] || continue
      dorv_wine_end_server "$pid" "$prefix"
    done
    for round in $(seq 100); do
      pids=$(dorv_run_pids)
      [ -n "$pids" ] || exit 0
      if [ "$round" -le 50 ]; then kill -TERM $pids 2>/dev/null; else kill -KILL $pids 2>/dev/null; fi
      sleep 0.1
    done
  )
  return 0
}

# The processes of this command that still run, one line each (pid and command line).
dorv_run_left() {
  local pid
  for pid in $(dorv_run_pids); do
    printf '%s %s\n' "$pid" "$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
  done
}

# Starts a persistent wineserver, boots the prefix once and selects the null graphics
# driver.
dorv_wine_prepare() {
  dorv_wine_boot persistent && dorv_wine_graphics null
}

# Selects Wine's graphics driver for this prefix: "null" for headless runs, "x11" under Xvfb.
dorv_wine_graphics() {
  "$WINELOADER" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d "$1" /f >/dev/null 2>&1 </dev/null
}
