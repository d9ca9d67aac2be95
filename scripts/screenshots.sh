#!/usr/bin/env bash
# Starts each window of the client components under Xvfb (Wine with its X11 graphics
# driver, in a prefix of its own apart from the tests' headless one) and saves a
# screenshot of it as PNG, so that a person can look at every window.
#   scripts/screenshots.sh [output folder]   (default: build/screenshots)
# DORV_BUILD_ROOT moves the build trees; DORV_SCREENSHOT_WINEPREFIX moves the prefix.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_root=${DORV_BUILD_ROOT:-$root/build}
out=${1:-$build_root/screenshots}
mkdir -p "$out"

export DORV_WINEPREFIX=${DORV_SCREENSHOT_WINEPREFIX:-${XDG_DATA_HOME:-$HOME/.local/share}/dorv-wine-x11}
# shellcheck source=wine-env.sh
source "$root/scripts/wine-env.sh"

# The Windows build with the gallery program.
if [ ! -f "$build_root/win/build.ninja" ]; then
  cmake -S "$root" -B "$build_root/win" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
fi
cmake --build "$build_root/win" --target dorv-gallery -j 8 >/dev/null
gallery="$build_root/win/tools/dorv-gallery.exe"

# A private X server on a free display.
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -f "$display_file"' EXIT
for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
[ -s "$display_file" ] || { echo "screenshots: Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -1 "$display_file")"

mkdir -p "$WINEPREFIX"
if [ ! -f "$WINEPREFIX/.dorv-ready" ]; then
  "$WINELOADER" wineboot -i >/dev/null 2>&1 </dev/null || true
  touch "$WINEPREFIX/.dorv-ready"
fi
dorv_wine_graphics x11
# No window manager runs under Xvfb: Wine draws the frames and captions itself.
"$WINELOADER" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 </dev/null

status=0
while read -r name; do
  name=${name%$'\r'}
  [ -n "$name" ] || continue
  bmp="$out/$name.bmp"
  if "$WINELOADER" "$gallery" "$name" "$(winepath -w "$bmp" 2>/dev/null)" >/dev/null 2>&1 </dev/null \
      && convert "$bmp" "$out/$name.png" 2>/dev/null; then
    rm -f "$bmp"
    echo "screenshot: $out/$name.png"
  else
    echo "screenshot of $name FAILED"; status=1
  fi
done < <("$WINELOADER" "$gallery" --list 2>/dev/null </dev/null)
exit $status
