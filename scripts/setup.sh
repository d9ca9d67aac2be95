#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the suite needs,
# then prepares the private Wine prefix the Windows build is tested in.
# Safe to run again: it installs only what is missing.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# The programs are 32-bit Windows programs: MinGW-w64's i686 compilers build them and
# 32-bit Wine runs their tests, whose database route needs the host's 32-bit ODBC driver
# manager and SQLite driver (packages of the i386 architecture, added below).
packages=(
  cmake ninja-build make g++ gcc pkg-config
  googletest libgtest-dev
  zlib1g-dev libssl-dev openssl
  clang libclang-rt-14-dev
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix mingw-w64-i686-dev
  binutils-mingw-w64-i686 libz-mingw-w64-dev
  wine wine32:i386 xvfb xauth x11-utils imagemagick
  iproute2 python3 ccache lld
  libstorm-dev
  unixodbc-dev libsqliteodbc libodbc2:i386 libsqliteodbc:i386
  python3-dbfread python3-pyftpdlib
  locales
)

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
if ! dpkg --print-foreign-architectures | grep -qx i386; then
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
mingw_lld=/usr/bin/i686-w64-mingw32-ld.lld
if [ ! -e "$mingw_lld" ] && [ -x /usr/bin/ld.lld ]; then
  "${sudo_cmd[@]}" ln -s ld.lld "$mingw_lld"
fi

# The Russian locale: a test runs the programs under Wine in it (ANSI code page 1251).
if ! locale -a 2>/dev/null | grep -qix 'ru_RU\.utf-\?8'; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  echo "setup: generating the locale ru_RU.UTF-8"
  "${sudo_cmd[@]}" localedef -i ru_RU -f UTF-8 ru_RU.UTF-8
fi

# shellcheck source=wine-env.sh
source "$here/wine-env.sh"
dorv_wine_prepare
# The lanes' prefixes too, side by side: right after a first boot, Wine makes no windows for
# a while.
for lane in "${dorv_wine_lanes[@]}"; do
  (export DORV_WINE_LANE=$lane && source "$here/wine-env.sh" && dorv_wine_prepare) &
done
wait
echo "setup: ready (Wine prefix $WINEPREFIX)"
