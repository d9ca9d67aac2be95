#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the suite needs,
# then prepares the private Wine prefixes the Windows build is tested in, of the width
# this machine runs (scripts/wine-env.sh; DORV_WINE_WIDTH=64 takes the 64-bit route on a
# machine that runs 32-bit programs too, for checking that route).
# Safe to run again: it installs only what is missing.
set -euo pipefail
# Ctrl-C ends it once the program it waits on has handled it (Wine's programs do).
trap 'exit 130' INT
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# The programs are 32-bit Windows programs: MinGW-w64's i686 compilers build them on every
# machine. Their tests run under 32-bit Wine where this machine runs 32-bit programs, and
# reach the database through the host's 32-bit ODBC driver manager and SQLite driver
# (packages of the i386 architecture, added below). Where it cannot (scripts/wine-env.sh
# probes it), nothing of that route is installed: the tests run on a 64-bit build of the
# same sources (MinGW-w64's x86-64 compilers) under 64-bit Wine, with the host's own ODBC
# driver manager and SQLite driver.
# shellcheck source=wine-env.sh
source "$here/wine-env.sh"
packages=(
  cmake ninja-build make g++ gcc pkg-config
  googletest libgtest-dev
  zlib1g-dev libssl-dev openssl
  clang libclang-rt-14-dev
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix mingw-w64-i686-dev
  binutils-mingw-w64-i686 libz-mingw-w64-dev
  xvfb xauth x11-utils imagemagick
  iproute2 python3 ccache lld
  libstorm-dev
  unixodbc-dev libsqliteodbc
  python3-dbfread python3-pyftpdlib python3-pefile
  locales
)
if [ "$DORV_WINE_WIDTH" = 32 ]; then
  packages+=(wine wine32:i386 libodbc2:i386 libsqliteodbc:i386)
else
  packages+=(wine wine64 libodbc2
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64)
fi

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
if [ "$DORV_WINE_WIDTH" = 32 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "setup: adding the i386 architecture"
  "${sudo_cmd[@]}" dpkg --add-architecture i386
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q >/dev/null
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
fi

# MinGW's gcc, given -fuse-ld=lld, runs its own linker's path with ".lld" appended.
for mingw in i686 x86_64; do
  mingw_lld=/usr/bin/$mingw-w64-mingw32-ld.lld
  if [ ! -e "$mingw_lld" ] && [ -x /usr/bin/ld.lld ]; then
    "${sudo_cmd[@]}" ln -s ld.lld "$mingw_lld"
  fi
done

# The Russian locale: a test runs the programs under Wine in it (ANSI code page 1251).
if ! locale -a 2>/dev/null | grep -qix 'ru_RU\.utf-\?8'; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  echo "setup: generating the locale ru_RU.UTF-8"
  "${sudo_cmd[@]}" localedef -i ru_RU -f UTF-8 ru_RU.UTF-8
fi

# The chosen Wine must start: a 32-bit loader that cannot is a machine the probe misjudged.
if ! "$WINELOADER" --version >/dev/null 2>&1 </dev/null; then
  echo "setup: $WINELOADER does not start (the Windows tests would run on the $DORV_WINE_WIDTH-bit build: $dorv_wine_why)"
  exit 1
fi
booted_now=
[ -f "$WINEPREFIX/.dorv-ready" ] || booted_now=1
dorv_wine_prepare || exit 1
# A lane's prefix that is not there yet is a copy of the suite's one when that one was
# booted just now (a copy takes a fraction of a boot's time, and a boot of its own gives
# the same prefix); its server goes first, so that its registry is all on disk.
if [ -n "$booted_now" ]; then
  for lane in "${dorv_wine_lanes[@]}"; do
    lane_prefix=$WINEPREFIX-$lane
    [ ! -e "$lane_prefix" ] || continue
    [ -z "$booted_now" ] || { wineserver -k; wineserver -w; booted_now=; } >/dev/null 2>&1 </dev/null
    { rm -rf "$lane_prefix.copying"; cp -a "$WINEPREFIX" "$lane_prefix.copying" && mv "$lane_prefix.copying" "$lane_prefix"; } &
  done
  wait
  dorv_wine_prepare || exit 1
fi
lane_boots=()
# The lanes' prefixes (booted side by side when not copied: right after a first boot, Wine
# makes no windows for a while), each with its server. The commands that run no Windows
# tests (the demo, the screenshots, the benchmarks) set DORV_SETUP_LANES=0: they use no
# lane, and starting the lanes' servers only to end them took seconds of each run.
[ "${DORV_SETUP_LANES:-1}" != 0 ] || dorv_wine_lanes=()
for lane in "${dorv_wine_lanes[@]}"; do
  (export DORV_WINE_LANE=$lane && source "$here/wine-env.sh" && dorv_wine_prepare) &
  lane_boots+=($!)
done
for boot in "${lane_boots[@]}"; do wait "$boot" || exit 1; done
echo "setup: ready ($DORV_WINE_WIDTH-bit Wine, prefix $WINEPREFIX: $dorv_wine_why)"
