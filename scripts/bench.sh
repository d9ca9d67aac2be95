#!/usr/bin/env bash
# Builds the benchmarks (native, optimised, through the compiler cache), runs every one
# and ends with one table: benchmark, ours, its reference, the ratio, the goal and
# whether it is met. Each benchmark's own lines go before the table.
#   scripts/bench.sh [benchmark ...]   (default: all; names as bench-rc4 or rc4)
# Figures are the best of several rounds: on a busy machine they are high, so the
# machine's load is printed beside them. Exits non-zero when a benchmark does not build
# or fails to run; a goal not met is shown in the table, not in the exit status.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_root=${DORV_BUILD_ROOT:-$root/build}
all=(bench-rc4 bench-loopback bench-ms-folder bench-feed bench-hostile-load bench-converter bench-download-pass
     bench-fast-download bench-news-archive)
benches=()
for name in "$@"; do benches+=("bench-${name#bench-}"); done
[ ${#benches[@]} -gt 0 ] || benches=("${all[@]}")

source "$root/scripts/wine-env.sh"
# Whatever way the run ends, nothing it started (the set-up's wineservers too) runs on.
dorv_run_begin "$0" "$@"
DORV_SETUP_LANES=0 "$root/scripts/setup.sh" >/dev/null || { echo "bench: setup failed"; exit 1; }
source "$root/scripts/build-env.sh"
dorv_ccache_setup "$root" "$build_root" bench
dorv_config_args "$root" native
echo "== building ${benches[*]} (native)"
cmake -S "$root" -B "$build_root/native" -G Ninja "${dorv_ccache_launcher[@]}" "${dorv_config_args[@]}" \
    >"$build_root/native.configure.log" 2>&1 || { cat "$build_root/native.configure.log"; exit 1; }
targets=()
for b in "${benches[@]}"; do targets+=(--target "$b"); done
cmake --build "$build_root/native" -j "${DORV_JOBS:-$(nproc)}" "${targets[@]}" \
    | grep --line-buffered -E '^\[[0-9]+/[0-9]+\]' | awk '{ printf "\r   %s", $1; fflush() } END { print "" }'
[ "${PIPESTATUS[0]}" -eq 0 ] || { echo "bench: the build failed"; exit 1; }

results=$(mktemp)
trap 'rm -f "$results"; dorv_run_end' EXIT
status=0
echo "load before: $(uptime)"
for b in "${benches[@]}"; do
  echo "== $b"
  out=$("$build_root/native/bench/$b" 2>&1)
  rc=$?
  echo "$out" | grep -v $'^result\t' | sed 's/^/   /'
  if [ $rc -ne 0 ]; then
    echo "   $b FAILED (exit $rc)"; status=1
    printf 'result\t%s\tfailed\t-\t-\t-\tNO\n' "$b" >>"$results"
  else
    echo "$out" | grep $'^result\t' >>"$results"
  fi
done
echo "load after: $(uptime)"
echo
awk -F'\t' 'BEGIN { OFS = "" }
  { for (i = 2; i <= 7; ++i) { cell[NR, i] = $i; if (length($i) > w[i]) w[i] = length($i) } }
  END {
    split("benchmark|ours|reference|ratio|goal|met", head, "|")
    for (i = 2; i <= 7; ++i) if (length(head[i - 1]) > w[i]) w[i] = length(head[i - 1])
    line = ""; for (i = 2; i <= 7; ++i) line = line sprintf("%-*s  ", w[i], head[i - 1]); print line
    line = ""; for (i = 2; i <= 7; ++i) { d = sprintf("%*s", w[i], ""); gsub(/ /, "-", d); line = line d "  " } print line
    for (r = 1; r <= NR; ++r) {
      line = ""; for (i = 2; i <= 7; ++i) line = line sprintf("%-*s  ", w[i], cell[r, i]); print line
    }
  }' "$results"
exit $status
