#!/usr/bin/env bash
# The main job, end to end: installs what is missing, builds what it runs (the Windows
# programs and the native tools it starts) through the compiler cache, and then, under
# Wine, as a user would:
#   - Dorv.exe logs in to the test server's demo market and downloads the item list's
#     bars into a fresh MetaStock folder;
#   - its feed server passes the market's quotes to a local feed client (a charting
#     program's side of the feed) until Dorv.exe is closed;
#   - Vantor.exe converts the downloaded folder into Omega archives.
# It ends with a summary of what landed and where (DORV_DEMO_ROOT, default build/demo,
# made afresh each run). Every question a program asks is answered through the window
# API: nothing waits on a person. DORV_JOBS sets the build's jobs (default: every core),
# DORV_DEMO_QUOTE_SECONDS how long quotes flow after the download (default 15),
# DORV_DEMO_FEED_PORT the port of Dorv.exe's feed server (default 2189, the program's own;
# another is set as its "FeedPort", for a demo run beside programs that hold 2189).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_root=${DORV_BUILD_ROOT:-$root/build}
demo_root=${DORV_DEMO_ROOT:-$build_root/demo}
quote_seconds=${DORV_DEMO_QUOTE_SECONDS:-15}
feed_port=${DORV_DEMO_FEED_PORT:-2189}
jobs=${DORV_JOBS:-$(nproc)}

source "$root/scripts/wine-env.sh"
# Whatever way the job ends, nothing it started runs on.
dorv_run_begin "$0" "$@"
echo "== setting up (packages, Wine prefix)"
DORV_SETUP_LANES=0 "$root/scripts/setup.sh" | grep -v '^setup: ready' || true
source "$root/scripts/build-env.sh"
dorv_ccache_setup "$root" "$build_root" demo

# Builds targets of a configuration as scripts/test.sh configures it, printing its
# progress every tenth of the way.
build() { # configuration, targets...
  local config=$1; shift
  local log="$build_root/demo-$config.build.log" targets=()
  dorv_config_args "$root" "$config"
  mkdir -p "$build_root"
  cmake -S "$root" -B "$build_root/$config" -G Ninja "${dorv_ccache_launcher[@]}" "${dorv_config_args[@]}" \
      >"$log" 2>&1 || { cat "$log"; echo "demo: configuring $config failed"; exit 1; }
  for t in "$@"; do targets+=(--target "$t"); done
  echo "== building $config: $*"
  if ! cmake --build "$build_root/$config" -j "$jobs" "${targets[@]}" 2>&1 | tee -a "$log" | awk -v name="$config" '
      /^\[[0-9]+\/[0-9]+\]/ {
        split(substr($1, 2, length($1) - 2), n, "/")
        if (n[1] == 0) next  # ninja checking its inputs, nothing built yet
        percent = int(100 * n[1] / n[2])
        if (percent >= shown + 10 || n[1] == n[2]) { printf "   %s: %3d%% (%d of %d steps)\n", name, percent, n[1], n[2]; fflush(); shown = percent }
        steps = 1
      }
      END { if (!steps) printf "   %s: up to date\n", name }'; then
    grep -E -B2 -A8 'error|Error' "$log" | head -80
    echo "demo: building $config failed (log: $log)"; exit 1
  fi
}
build native zyr-test-server ms-folder-list feed-client
# The programs as installed (target suite): the shipped 32-bit folder, or, on a machine
# that cannot run 32-bit programs, the same sources built 64-bit.
win=$dorv_wine_config
[ "$win" = win ] || echo "== the programs run as their 64-bit build: $dorv_wine_why"
build "$win" suite win-driver
dorv_ccache_summary

native="$build_root/native/tools"
dorv_exe="$build_root/$win/install/Dorv.exe"
vantor_exe="$build_root/$win/install/Vantor.exe"
driver=("$WINELOADER" "$build_root/$win/tools/win-driver.exe")

dorv_wine_prepare || { echo "demo: the Wine prefix could not be prepared"; exit 1; }
rm -rf "$demo_root"
ms="$demo_root/metastock"
omz="$demo_root/omega"
run="$demo_root/run"
mkdir -p "$ms" "$omz" "$run"
server="" feed=""
stop_background() {
  for p in $feed $server; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
}
windows_path() { # a host path as the programs see it
  local path
  path=$(dorv_winepath -w "$1" | tr -d '\r')
  [ -n "$path" ] || { echo "demo: Wine gave no Windows path for $1" >&2; exit 1; }
  echo "$path"
}
ms_windows=$(windows_path "$ms")
omz_windows=$(windows_path "$omz")

# What a user would have set up. The item list (IMASTER) as the options dialog makes its
# rows: the symbol is the name, "_" and the period text, one security per name and period.
day_number() { echo $(( $(date -ud "$1" +%s) / 86400 + 25569 )); }
item() { # name, period text, seconds, load date
  printf 'Name;%s\r\nPeriod;%s\r\nActive;True\r\nSymbol;%s_%s\r\nLoadDate;%s\r\nReserved;\r\nPeriodStr;%s\r\nIsNew;False\r\nIsExpired;False\r\n\r\n' \
    "$1" "$3" "$1" "$2" "$(day_number "$4")" "$2"
}
year=$(date -u +%Y)
first_day="$year-01-01"
{ printf '\r\n'
  item EURUSD D1 86400 "$first_day"; item USDJPY D1 86400 "$first_day"
  item EURUSD H1 3600 "$(date -ud '14 days ago' +%F)"; item GBPUSD H1 3600 "$(date -ud '14 days ago' +%F)"
} >"$ms/IMASTER"
# The server as the folder's source; the connection kept after the pass, so that quotes
# flow; quotes sent to the feed's clients; the quote list's instruments. They go in as one
# registry file, the old settings removed first: each "reg add" is a Wine program's start,
# and some twenty of them took seconds of every demo on a busy machine.
dorv_key='HKCU\Software\Kavro\Dorv4'
quoted=(EURUSD GBPUSD)
# The server's list of items as the options keep it after a login (the demo market's).
offered=(EURUSD GBPUSD USDJPY USDCHF)
reg_key() { printf '\r\n[HKEY_CURRENT_USER\\Software\\Kavro\\Dorv4%s]\r\n' "$1"; }
reg_value() { # name, text (a string value; backslashes and quotes escaped as the file wants)
  local text=${2//\\/\\\\}
  printf '"%s"="%s"\r\n' "$1" "${text//\"/\\\"}"
}
settings="$demo_root/settings.reg"
{ printf '\xff\xfe'
  { printf 'Windows Registry Editor Version 5.00\r\n\r\n'
    printf '[-HKEY_CURRENT_USER\\Software\\Kavro\\Dorv4]\r\n\r\n[-HKEY_CURRENT_USER\\Software\\Kavro\\Dorv 3.0]\r\n'
    reg_key ''
    reg_value KeepConnection 1
    [ "$feed_port" = 2189 ] || reg_value FeedPort "$feed_port"
    reg_value Ms 1
    reg_value MSPath "$ms_windows\\"
    reg_key '\Sources\0'
    reg_value Active True
    reg_value Directory "$ms_windows\\"
    reg_value Source Kavro
    for k in "${!quoted[@]}"; do reg_key "\\Quotes\\$k"; reg_value Name "${quoted[$k]}"; done
    for k in "${!offered[@]}"; do
      reg_key "\\Kavro\\Items\\$k"
      reg_value ID $((k + 1)); reg_value Name "${offered[$k]}"; reg_value FullName "${offered[$k]}"
    done
  } | iconv -f UTF-8 -t UTF-16LE
} >"$settings"
"$WINELOADER" regedit /S "$(windows_path "$settings")" >/dev/null 2>&1 </dev/null || true
[ "$("$WINELOADER" reg query "$dorv_key\\Sources\\0" /v Directory 2>/dev/null </dev/null | tr -d '\r' \
      | sed -n "s/^[[:space:]]*Directory[[:space:]]*REG_SZ[[:space:]]*//p")" = "$ms_windows\\" ] \
  || { echo "demo: the settings did not go into the registry ($settings)"; exit 1; }

echo "== the test server: the demo market with its quotes"
# Its bars end three hours ago: quotes go to the feed's clients only for times past every
# item's load date, and the server's running bar would end in the future.
"$native/zyr-test-server" --market demo --until "$(date -ud '3 hours ago' '+%F %H:%M')" --quotes demo \
  --user dtrader:demo >"$demo_root/server.log" 2>&1 &
server=$!
for _ in $(seq 200); do grep -q '^listening on' "$demo_root/server.log" && break; sleep 0.1; done
port=$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$demo_root/server.log")
[ -n "$port" ] || { echo "demo: the test server did not start"; cat "$demo_root/server.log"; exit 1; }
echo "   listening on 127.0.0.1:$port"

echo "== Dorv.exe: the download into $ms"
# Dorv.exe serves its quotes on its feed port: with another program listening there, the
# feed client would talk to that one.
if (exec 3<>"/dev/tcp/127.0.0.1/$feed_port") 2>/dev/null; then
  echo "demo: another program listens on port $feed_port (another Dorv.exe?): close it and run the demo again"
  exit 1
fi
"$native/feed-client" --port "$feed_port" --seconds 900 "${quoted[@]}" >"$demo_root/feed.log" 2>&1 &
feed=$!
# /g: a first pass ten seconds after the start; /u: the log also goes to message.log; /d:
# the quotes are published (DDE items) and followed on the server.
(cd "$run" && exec "$WINELOADER" "$dorv_exe" /u:dtrader /p:demo "/s:127.0.0.1:$port" /g /u /d) &
dorv=$!
"${driver[@]}" wait TDorvWnd --timeout 120000 >/dev/null || { echo "demo: Dorv.exe showed no window"; exit 1; }
"${driver[@]}" watch TDorvWnd --answer "Are you sure=Yes" --timeout 900000 >"$demo_root/boxes.log" 2>&1 &
watcher=$!
log="$run/message.log"
for _ in $(seq 600); do grep -q 'Stop download\.' "$log" 2>/dev/null && break; sleep 1; done
grep -q 'Stop download\.' "$log" 2>/dev/null || echo "demo: the download did not end within ten minutes"
echo "   -- its log:"
grep -v 'not available in this build' "$log" | tr -d '\r' | sed 's/^/   /' || true
echo "== quotes for $quote_seconds s to the feed client, then Dorv.exe is closed"
sleep "$quote_seconds"
"${driver[@]}" close TDorvWnd >/dev/null || echo "demo: Dorv.exe had ended already"
wait "$watcher" || echo "demo: Dorv.exe did not close"
wait "$dorv" || true
sed 's/^/   /' "$demo_root/boxes.log"
wait "$feed" || true
feed=""

echo "== Vantor.exe: the folder into Omega archives in $omz"
"$WINELOADER" "$vantor_exe" "/m:$ms_windows" "/o:$omz_windows" \
  "/f:${first_day//-/}" "/t:$(date -u +%Y%m%d)" /g /x /a:+ /s:- /i:- >/dev/null 2>&1 </dev/null \
  || echo "demo: Vantor.exe ended with an error"
stop_background
server=""

echo
echo "== what landed"
echo "MetaStock folder $ms:"
"$native/ms-folder-list" "$ms" | sed 's/^/   /'
daily=$(find "$omz" -maxdepth 1 -name 'd*.omz' | wc -l)
intraday=$(find "$omz" -mindepth 2 -name 'i*.omz' | wc -l)
echo "Omega archives in $omz: $daily daily (one a month), $intraday intraday (one a day), $(du -sh "$omz" | cut -f1)"
echo "quotes (feed client on 127.0.0.1:$feed_port, log $demo_root/feed.log):"
grep '^feed client: ' "$demo_root/feed.log" | grep -v 'connected' | sed 's/^feed client: /   /' \
  || { echo "   none:"; sed 's/^/   /' "$demo_root/feed.log"; }
echo "logs: Dorv $log, server $demo_root/server.log"
