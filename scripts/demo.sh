#!/usr/bin/env bash
# The main job, end to end as far as the suite goes today: installs what is missing,
# builds the native and Windows configurations, runs an encrypted protocol session over
# loopback, writes and reads back a MetaStock folder of 200 securities, and runs Dorv.exe
# under Wine twice against the test server's demo market: it downloads into a fresh
# MetaStock folder, the folder is listed, and the second run takes only the bars that are
# new. Its close question is answered through the window API (nothing waits on a person).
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
echo "== a download pass of 20 items x 2000 hourly bars from the test server on loopback into a fresh"
echo "   folder, beside the MetaStock library writing the same bars alone"
"$build_root/native/bench/bench-download-pass" 20 2000 1

echo "== Dorv.exe under Wine: the test server's demo market into a fresh MetaStock folder"
dorv_wine_prepare
work=$(mktemp -d)
server=""
trap '[ -z "$server" ] || kill "$server" 2>/dev/null || true; rm -rf "$work"' EXIT
ms="$work/metastock"
mkdir -p "$ms" "$work/run"
driver=("$WINELOADER" "$build_root/win/tools/win-driver.exe")
wine_reg() { "$WINELOADER" reg "$@" >/dev/null 2>&1 </dev/null; }

# What a user would have set up: the folder as the server's source, and its item list
# (IMASTER: EURUSD and USDJPY daily bars since 1 June, GBPUSD hourly bars since 1 December).
day_number() { echo $(( $(date -ud "$1" +%s) / 86400 + 25569 )); }
item() { # name, period text, seconds, load date
  printf 'Name;%s\r\nPeriod;%s\r\nActive;True\r\nSymbol;%s\r\nLoadDate;%s\r\nReserved;\r\nPeriodStr;%s\r\nIsNew;False\r\nIsExpired;False\r\n\r\n' \
    "$1" "$3" "$1" "$(day_number "$4")" "$2"
}
year=$(date -u +%Y)
{ printf '\r\n'; item EURUSD D1 86400 "$year-06-01"; item USDJPY D1 86400 "$year-06-01"
  item GBPUSD H1 3600 "$year-12-01"; } >"$ms/IMASTER"
wine_reg delete 'HKCU\Software\Kavro\Dorv4' /f || true
wine_reg add 'HKCU\Software\Kavro\Dorv4' /v KeepConnection /d 0 /f
wine_reg add 'HKCU\Software\Kavro\Dorv4\Sources\0' /v Active /d True /f
wine_reg add 'HKCU\Software\Kavro\Dorv4\Sources\0' /v Directory /d "$(winepath -w "$ms")\\" /f
wine_reg add 'HKCU\Software\Kavro\Dorv4\Sources\0' /v Source /d Kavro /f

# The server's quote tables, where it has them: the program loads every table of its
# login before a pass.
srv="$build_root/native/tools/zyr-test-server"
quotes=()
if "$srv" --help 2>&1 | grep -q -- '--quotes'; then quotes=(--quotes demo); fi
start_server() { # [bars up to this date; default: now]
  "$srv" --market demo ${1:+--until "$1"} --user dtrader:demo "${quotes[@]}" >"$work/server.log" 2>&1 &
  server=$!
  for _ in $(seq 200); do grep -q '^listening on' "$work/server.log" && break; sleep 0.1; done
  port=$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$work/server.log")
  [ -n "$port" ] || { echo "the test server did not start"; cat "$work/server.log"; exit 1; }
}
stop_server() { kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; server=""; }
# /g: a first pass ten seconds after the start; /x: closed through its close question after
# the pass, answered here as a person would; /u: the log also goes to message.log.
run_dorv() {
  rm -f "$work/run/message.log"
  (cd "$work/run" && "$WINELOADER" "$build_root/win/install/Dorv.exe" /u:dtrader /p:demo "/s:127.0.0.1:$port" /g /x /u) &
  local dorv=$!
  "${driver[@]}" wait TDorvWnd --timeout 60000
  "${driver[@]}" watch TDorvWnd --answer "Are you sure=Yes" --timeout 300000 || echo "Dorv.exe did not close"
  wait "$dorv" || true
  echo "-- its log:"
  grep -v 'not available in this build' "$work/run/message.log" | tr -d '\r' | sed 's/^/   /' || true
  echo "-- the folder (tools/ms-folder-list):"
  "$build_root/native/tools/ms-folder-list" "$ms" | sed 's/^/   /'
}

echo "-- first run, the server's bars up to three days ago:"
start_server "$(date -ud '3 days ago' +%F)"
run_dorv
stop_server
echo "-- second run, the server's bars up to now: only the new bars come"
start_server
run_dorv
stop_server
