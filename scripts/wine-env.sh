# Sourced by the scripts that run Windows programs: one private Wine prefix for the
# suite's tests, headless through Wine's null graphics driver. The programs are 32-bit,
# so the prefix is a 32-bit one run by Wine's 32-bit loader (Debian's wine32).
export WINEPREFIX="${DORV_WINEPREFIX:-${XDG_DATA_HOME:-$HOME/.local/share}/dorv-wine}"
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
if [ -n "${DORV_WINE_LANE:-}" ]; then export WINEPREFIX="$WINEPREFIX-$DORV_WINE_LANE"; fi
export WINEARCH=win32
export WINEDEBUG=-all
export WINELOADER=/usr/lib/wine/wine
export WINEDLLOVERRIDES="mscoree,mshtml="

# Boots the prefix once. A prefix an earlier, 64-bit build of the suite booted cannot run
# 32-bit Wine: one of ours (it holds the mark .dorv-ready) is made afresh.
dorv_wine_boot() {
  if [ -f "$WINEPREFIX/.dorv-ready" ] && grep -q '^#arch=win64' "$WINEPREFIX/system.reg" 2>/dev/null; then
    wineserver -k >/dev/null 2>&1 </dev/null || true
    rm -rf "$WINEPREFIX"
  fi
  mkdir -p "$WINEPREFIX"
  # A persistent wineserver with its output discarded (otherwise ctest waits on Wine's
  # service processes holding its pipes).
  [ "${1:-}" != persistent ] || wineserver -p >/dev/null 2>&1 </dev/null || true
  if [ ! -f "$WINEPREFIX/.dorv-ready" ]; then
    "$WINELOADER" wineboot -i >/dev/null 2>&1 </dev/null || true
    touch "$WINEPREFIX/.dorv-ready"
  fi
}

# Starts a persistent wineserver, boots the prefix once and selects the null graphics
# driver.
dorv_wine_prepare() {
  dorv_wine_boot persistent
  dorv_wine_graphics null
}

# Selects Wine's graphics driver for this prefix: "null" for headless runs, "x11" under Xvfb.
dorv_wine_graphics() {
  "$WINELOADER" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d "$1" /f >/dev/null 2>&1 </dev/null
}
