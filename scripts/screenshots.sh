#!/usr/bin/env bash
# Starts each window of the client components under Xvfb (Wine with its X11 graphics
# driver, in a prefix of its own apart from the tests' headless one) and saves a
# screenshot of it as PNG, so that a person can look at every window.
#   scripts/screenshots.sh [output folder [window ...]]
# Default: build/screenshots, every window of the gallery (dorv-gallery --list).
# Exits non-zero, naming the window, when a window is not drawn (the gallery fails, or
# its picture is of one colour), and when the gallery does not start.
# DORV_BUILD_ROOT moves the build trees; DORV_SCREENSHOT_WINEPREFIX moves the prefix.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_root=${DORV_BUILD_ROOT:-$root/build}
source "$root/scripts/wine-env.sh" >/dev/null
# Whatever way the run ends, nothing it started (Xvfb, the wineservers) runs on.
dorv_run_begin "$0" "$@"
out=${1:-$build_root/screenshots}
[ $# -eq 0 ] || shift
mkdir -p "$out"

DORV_SETUP_LANES=0 "$root/scripts/setup.sh" >/dev/null || { echo "screenshots: setup failed"; exit 1; }
# The width this machine runs (scripts/wine-env.sh), and a prefix of that width.
width=$DORV_WINE_WIDTH why=$dorv_wine_why
[ "$width" = 32 ] && suffix= || suffix=64
export DORV_WINE_WIDTH=$width
export DORV_WINEPREFIX=${DORV_SCREENSHOT_WINEPREFIX:-${XDG_DATA_HOME:-$HOME/.local/share}/dorv-wine$suffix-x11}
# shellcheck source=wine-env.sh
source "$root/scripts/wine-env.sh"
[ "$dorv_wine_config" = win ] || echo "screenshots: the windows of the 64-bit build: $why"

# The Windows build with the gallery program, configured as scripts/test.sh does.
# shellcheck source=build-env.sh
source "$root/scripts/build-env.sh"
dorv_ccache_setup "$root" "$build_root" screenshots
dorv_config_args "$root" "$dorv_wine_config"
cmake -S "$root" -B "$build_root/$dorv_wine_config" -G Ninja "${dorv_ccache_launcher[@]}" "${dorv_config_args[@]}" >/dev/null
cmake --build "$build_root/$dorv_wine_config" --target dorv-gallery -j "${DORV_JOBS:-$(nproc)}" >"$build_root/screenshots.build.log" 2>&1 \
  || { tail -40 "$build_root/screenshots.build.log"; echo "screenshots: the gallery did not build"; exit 1; }
gallery="$build_root/$dorv_wine_config/tools/dorv-gallery.exe"

# A private X server on a free display.
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
trap 'rm -f "$display_file"; dorv_run_end' EXIT
for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
[ -s "$display_file" ] || { echo "screenshots: Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -1 "$display_file")"

dorv_wine_boot || { echo "screenshots: the Wine prefix $WINEPREFIX could not be booted"; exit 1; }
dorv_wine_graphics x11
# No window manager runs under Xvfb: Wine draws the frames and captions itself.
"$WINELOADER" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 </dev/null

windows=("$@")
if [ ${#windows[@]} -eq 0 ]; then
  list=$("$WINELOADER" "$gallery" --list 2>&1 </dev/null | tr -d '\r') \
    || { echo "screenshots: the gallery did not start (dorv-gallery --list): $list"; exit 1; }
  mapfile -t windows < <(printf '%s\n' "$list" | grep .)
  [ ${#windows[@]} -gt 0 ] || { echo "screenshots: the gallery named no window"; exit 1; }
fi

failed=()
for name in "${windows[@]}"; do
  bmp="$out/$name.bmp"
  rm -f "$bmp" "$out/$name.png"
  if ! "$WINELOADER" "$gallery" "$name" "$(dorv_winepath -w "$bmp")" >/dev/null 2>&1 </dev/null \
      || [ ! -s "$bmp" ]; then
    echo "screenshot of $name FAILED: the gallery did not draw it"; failed+=("$name")
  # A window that painted nothing is one colour from edge to edge.
  elif [ "$(identify -format '%k' "$bmp" 2>/dev/null)" = 1 ]; then
    echo "screenshot of $name FAILED: the picture is of one colour"; failed+=("$name")
  elif ! convert "$bmp" "$out/$name.png" 2>/dev/null; then
    echo "screenshot of $name FAILED: the picture does not convert"; failed+=("$name")
  else
    echo "screenshot: $out/$name.png"
  fi
  rm -f "$bmp"
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "screenshots: ${#failed[@]} of ${#windows[@]} windows not drawn: ${failed[*]}"
  exit 1
fi
echo "screenshots: ${#windows[@]} windows in $out"
