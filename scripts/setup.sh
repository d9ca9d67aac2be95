#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the suite needs,
# then prepares the private Wine prefix the Windows build is tested in.
# Safe to run again: it installs only what is missing.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

packages=(
  cmake ninja-build make g++ gcc pkg-config
  googletest libgtest-dev
  zlib1g-dev libssl-dev openssl
  clang libclang-rt-14-dev
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
  binutils-mingw-w64-x86-64 libz-mingw-w64-dev
  wine wine64 xvfb xauth x11-utils imagemagick
  iproute2 python3 ccache lld
  libstorm-dev
  unixodbc unixodbc-dev libsqliteodbc
  python3-dbfread python3-pyftpdlib
  locales
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -q >/dev/null
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
fi

# MinGW's gcc, given -fuse-ld=lld, runs its own linker's path with ".lld" appended.
mingw_lld=/usr/bin/x86_64-w64-mingw32-ld.lld
if [ ! -e "$mingw_lld" ] && [ -x /usr/bin/ld.lld ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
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
# The focus tests' prefix too: right after a first boot, Wine makes no windows for a while.
(export DORV_WINE_OWN_DESKTOP=1 && source "$here/wine-env.sh" && dorv_wine_prepare)
echo "setup: ready (Wine prefix $WINEPREFIX)"
