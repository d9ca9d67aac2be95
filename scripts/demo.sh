#!/usr/bin/env bash
# The main job, end to end as far as the suite goes today: installs what is missing,
# builds the native and Windows configurations, runs an encrypted protocol session over
# loopback and writes and reads back a MetaStock folder of 200 securities.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_root=${DORV_BUILD_ROOT:-$root/build}
"$root/scripts/setup.sh"
source "$root/scripts/wine-env.sh"
cmake -S "$root" -B "$build_root/native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_root/native" -j "$(nproc)" >/dev/null
cmake -S "$root" -B "$build_root/win" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$build_root/win" -j "$(nproc)" >/dev/null

echo "== packed decimals, native"
"$build_root/native/tools/zyr-decimal" 1.25 3 -1.50 1e9 0.12345678 16777216
echo "== packed decimals, Windows build under Wine"
"$WINELOADER" "$build_root/win/tools/zyr-decimal.exe" 1.25 3 -1.50 1e9 0.12345678 16777216

echo "== encrypted protocol session over loopback (RSA key exchange, RC4 both ways)"
"$build_root/native/bench/bench-loopback"
echo "== MetaStock folder: 200 securities x 10000 bars written, closed, reopened and read"
"$build_root/native/bench/bench-ms-folder"
echo "== the same folder run under Wine"
"$WINELOADER" "$build_root/win/bench/bench-ms-folder.exe"
