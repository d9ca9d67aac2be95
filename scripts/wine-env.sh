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
# After sourcing: DORV_WINE_WIDTH (exported), dorv_wine_why (one line: why this width),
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
fi
export DORV_WINE_WIDTH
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
dorv_wine_lanes=(own-desktop programs-1 programs-2 programs-3)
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

# Ends the prefix's wineserver and every Windows process of the prefix. A wineserver that
# outlives a run can be left holding a listening socket whose program has ended (seen:
# the feed port, 2189, with a connection nobody accepts), which it then polls without
# pause, taking a core and the port from every later run: the test command ends its
# prefixes' servers when its Windows tests are done.
dorv_wine_end() {
  [ -d "$WINEPREFIX" ] || return 0
  wineserver -k >/dev/null 2>&1 </dev/null || true
  wineserver -w >/dev/null 2>&1 </dev/null || true
}

# Ends the wineservers of the shared prefix and of every lane.
dorv_wine_end_all() {
  (unset DORV_WINE_LANE; export WINEPREFIX=$dorv_wine_base; dorv_wine_end)
  local lane
  for lane in "${dorv_wine_lanes[@]}"; do
    (export WINEPREFIX=$dorv_wine_base-$lane; dorv_wine_end)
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
