#!/usr/bin/env bash
# The main job, end to end as far as the suite goes today: installs what is missing,
# builds the native and Windows configurations, runs an encrypted protocol session over
# loopback, writes and reads back a MetaStock folder of 200 securities, and runs Dorv.exe
# under Wine against the test server's demo market, answering its close question through
# the window API (nothing waits on a person).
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

echo "== Dorv.exe under Wine, logging in to the test server's demo market on loopback"
dorv_wine_prepare
work=$(mktemp -d)
"$build_root/native/tools/zyr-test-server" --market demo --user dtrader:demo >"$work/server.log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 200); do grep -q '^listening on' "$work/server.log" && break; sleep 0.1; done
port=$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$work/server.log")
[ -n "$port" ] || { echo "the test server did not start"; cat "$work/server.log"; exit 1; }
driver=("$WINELOADER" "$build_root/win/tools/win-driver.exe")
"$WINELOADER" "$build_root/win/shell/Dorv.exe" /u:dtrader /p:demo "/s:127.0.0.1:$port" /g /x &
dorv=$!
"${driver[@]}" wait TDorvWnd --timeout 60000
# The g switch asks for a first pass ten seconds after the first show.
sleep 12
echo "-- the main window's log:"
"${driver[@]}" text TDorvWnd Edit | tr -d '\r'
"${driver[@]}" close TDorvWnd
"${driver[@]}" watch TDorvWnd --answer "Are you sure=Yes" --timeout 60000
wait "$dorv" || true
