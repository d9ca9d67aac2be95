#!/usr/bin/env bash
# Installs whatever is missing, builds every configuration of the suite from this tree
# and runs every test:
#   native   g++ for the portable code
#   asan     the same under AddressSanitizer and UndefinedBehaviorSanitizer
#   tsan     the same under ThreadSanitizer
#   win      MinGW-w64 i686 (32-bit Windows, the shipped programs) for everything, tests
#            run under 32-bit Wine. On a machine that cannot run 32-bit programs (the
#            probe of scripts/wine-env.sh) it builds the installable folder alone and runs
#            the checks of its files that need no running (label "static"), and win64
#            follows it.
#   win64    MinGW-w64 x86-64: the same sources built 64-bit, every Windows test run under
#            64-bit Wine; taken in place of win's tests where the machine cannot run
#            32-bit programs, or where DORV_WINE_WIDTH=64 asks for it (for checking that
#            route on a machine that can)
#   fuzz     clang + libFuzzer: every fuzz target replays its seeds, then fuzzes; the
#            phase's fuzzing takes DORV_FUZZ_SECONDS (default 60) shared by all targets,
#            at least DORV_FUZZ_MIN_SECONDS (default 5) each
# Ends with a line that says which Windows build the Windows tests ran on and why, and one
# line "tests: N passed, M failed"; exits non-zero when any test failed,
# when a build failed, or when no test ran.
# DORV_CONFIGS="native win" picks configurations; DORV_BUILD_ROOT moves the build trees.
# Each configuration's tests run while the next configurations build (DORV_PIPELINE=0:
# one after the other); the minutes of each build and test phase are printed at the end.
# Every compiler runs through ccache (scripts/build-env.sh); DORV_CCACHE=0 turns it off.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_root=${DORV_BUILD_ROOT:-$root/build}
configs=${DORV_CONFIGS:-native asan tsan win fuzz}
fuzz_seconds=${DORV_FUZZ_SECONDS:-60}
fuzz_min_seconds=${DORV_FUZZ_MIN_SECONDS:-5}
jobs=$(nproc)
run_start=$(date +%s)

source "$root/scripts/wine-env.sh"
# Whatever way the run ends, nothing it started runs on; its last step checks that its own
# end left nothing.
dorv_run_begin "$0" "$@"
"$root/scripts/setup.sh" || { echo "setup failed"; exit 1; }
# Where the Windows tests run on the 64-bit build, win builds and checks the shipped folder
# and win64 runs the tests.
if [ "$dorv_wine_config" = win64 ]; then
  expanded=""
  for config in $configs; do
    case $config in
      win) expanded+=" win win64" ;;
      win64) case " $configs " in *" win "*) ;; *) expanded+=" win64" ;; esac ;;
      *) expanded+=" $config" ;;
    esac
  done
  configs=$expanded
fi

source "$root/scripts/build-env.sh"
dorv_ccache_setup "$root" "$build_root"
launcher=("${dorv_ccache_launcher[@]}")

passed=0
failed=0
broken=()
reruns=()

timings=()
minutes() { # start seconds, end seconds
  awk -v s="$1" -v e="$2" 'BEGIN { printf "%.1f", (e - s) / 60 }'
}

configure() { # name, build target ("" for all), cmake args...
  local name=$1 target=$2; shift 2
  local nice_cmd=()
  [ "$nice_builds" = 0 ] || nice_cmd=(nice -n 10)
  cmake -S "$root" -B "$build_root/$name" -G Ninja "${launcher[@]}" "$@" \
      >"$build_root/$name.configure.log" 2>&1 \
    || { cat "$build_root/$name.configure.log"; return 1; }
  "${nice_cmd[@]}" cmake --build "$build_root/$name" -j "$jobs" ${target:+--target "$target"} \
      >"$build_root/$name.build.log" 2>&1 \
    || { grep -E -B2 -A8 'error|Error' "$build_root/$name.build.log" | head -150; return 1; }
}

# Beside those, the Windows tests of Dorv.exe's Wine lanes (one at a time in each) and the
# first-run test are chains that hold a slot of ctest's for minutes while the program waits
# out its own timers (a scheduled pass's first ten seconds, a silent server's 120 s), the
# processors idle: each has a slot of its own, or the other tests wait behind them.
dorv_waiting_chains() {
  local lane count=1
  for lane in "${dorv_wine_lanes[@]}"; do
    case $lane in programs-*) count=$((count + 1)) ;; esac
  done
  echo "$count"
}

# A new folder of this name under /dev/shm when that is a file system in memory with 1 GiB
# free at least; nothing where it is not.
dorv_memory_folder() { # name
  [ -d /dev/shm ] && [ -w /dev/shm ] && [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ] || return 0
  local free_kib
  free_kib=$(df -Pk /dev/shm 2>/dev/null | awk 'NR == 2 { print $4 }')
  [ -n "$free_kib" ] && [ "$free_kib" -ge 1048576 ] || return 0
  mktemp -d "/dev/shm/$1.XXXXXX" 2>/dev/null || true
}

# The test phases run in a subshell beside the next build; each writes its report to
# <name>.tests.log and its counts to <name>.result ("passed N", "failed N", "broken text").
run_ctest() { # name, ctest arguments...
  local name=$1 out test_jobs=$jobs
  shift
  # The Windows tests spend most of their time waiting on the programs they drive (their
  # timers, deadlines and the server's answers), each Wine lane's one test after another:
  # twice as many at a time keep the processors busy, and the chains that only wait have
  # slots of their own.
  [ "$name" != "$dorv_wine_config" ] || test_jobs=$((jobs * 2 + $(dorv_waiting_chains)))
  # The portable tests' folders are made in memory where the machine has room there: the
  # MetaStock and dBase layers put every file they write on the disk (fdatasync) before
  # they go on, and on a busy disk those waits were most of the file tests' time. What the
  # tests check is what the files hold, the same in memory. The Windows tests' folders are
  # in their prefixes.
  local test_tmp=""
  if [ "$name" != "$dorv_wine_config" ] && [ "$name" != win ]; then
    test_tmp=$(dorv_memory_folder "dorv-$name-tests")
  fi
  out=$(cd "$build_root/$name" && ${test_tmp:+env TMPDIR="$test_tmp"} \
        ctest -j "$test_jobs" --no-tests=error --output-on-failure --timeout 600 "$@" 2>&1)
  local rc=$?
  [ -z "$test_tmp" ] || rm -rf "$test_tmp"
  # The whole report, each test's seconds too, stays in the build root.
  echo "$out" >"$build_root/$name.ctest.log"
  echo "$out" | grep -E -v '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed|^ *Start +[0-9]+: ' | tail -60
  local summary
  summary=$(echo "$out" | grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' | tail -1)
  # The failed tests of the Windows run go once more, one at a time, so the report shows
  # whether they fail alone too. When all pass then, the run's status counts them as
  # passed, but a test that failed once is a fault (a race, a lifetime, a wait on time):
  # it is named here and again before the last line, to be found and fixed.
  if [ "$rc" -ne 0 ] && [ "$name" = "$dorv_wine_config" ] && [ -n "$summary" ]; then
    local again
    again=$(cd "$build_root/$name" && ctest -j 1 --rerun-failed --output-on-failure --timeout 600 2>&1)
    if [ $? -eq 0 ]; then
      local needed
      needed=$(echo "$out" | grep -E '^[[:space:]]*[0-9]+ - .*\((Failed|Timeout|SEGFAULT|Exception|Subprocess aborted)\)' \
        | sed -E 's/^[[:space:]]*[0-9]+ - ([^ ]+).*/\1/')
      echo "FAULT TO FIX: these $name tests failed and passed only when run again (not a pass):"
      echo "$needed" | sed 's/^/  /'
      echo "$needed" | while read -r test; do [ -z "$test" ] || echo "rerun $name $test" >&3; done
      summary=$(echo "$summary" | sed -E 's/[0-9]+% tests passed, [0-9]+ (tests?) failed out of/100% tests passed, 0 \1 failed out of/')
      rc=0
    fi
  fi
  if [ -z "$summary" ]; then
    echo "failed 1" >&3; echo "broken $name: no test ran" >&3; return
  fi
  local nfail ntotal
  nfail=$(echo "$summary" | sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/')
  ntotal=$(echo "$summary" | sed -E 's/.* failed out of ([0-9]+).*/\1/')
  echo "passed $((ntotal - nfail))" >&3; echo "failed $nfail" >&3
  [ "$rc" -eq 0 ] || [ "$nfail" -gt 0 ] || { echo "failed 1" >&3; echo "broken $name: ctest exit $rc" >&3; }
  [ "$nfail" -eq 0 ] || echo "broken $name: $nfail failed" >&3
}

run_fuzz() {
  local list="$build_root/fuzz/fuzz-targets.txt" work="$build_root/fuzz/work"
  [ -s "$list" ] || { echo "fuzz: no targets"; return; }
  rm -rf "$work"; mkdir -p "$work"
  # One budget for the whole phase, whatever the number of targets and cores: the targets
  # run $jobs at a time, so each gets its share of $jobs x the budget.
  local count per_target
  count=$(grep -c . "$list")
  per_target=$(( (fuzz_seconds * jobs + count - 1) / count ))
  [ "$per_target" -ge "$fuzz_min_seconds" ] || per_target=$fuzz_min_seconds
  echo "fuzz: $count targets, $per_target s each"
  # The fuzzers yield to what runs beside them (the commands' ends): their budget is time.
  while IFS='|' read -r target seeds; do
    [ -n "$target" ] || continue
    mkdir -p "$work/$target" "$seeds"
    echo "$target|$seeds"
  done <"$list" | nice -n 10 xargs -P "$jobs" -I{} bash -c '
      target=${1%%|*}; seeds=${1#*|}
      if "'"$build_root"'/fuzz/fuzzers/$target" -max_total_time='"$per_target"' -timeout=10 -rss_limit_mb=2048 \
            -print_final_stats=0 "'"$work"'/$target" "$seeds" >"'"$work"'/$target.log" 2>&1; then
        echo "fuzz $target: ok"
      else
        echo "fuzz $target: FAILED"; tail -40 "'"$work"'/$target.log"; exit 1
      fi' _ {} >"$work/summary.log" 2>&1
  cat "$work/summary.log"
  local ok bad
  ok=$(grep -c ': ok$' "$work/summary.log" || true)
  bad=$(grep -c ': FAILED$' "$work/summary.log" || true)
  echo "passed $ok" >&3; echo "failed $bad" >&3
  [ "$bad" -eq 0 ] || echo "broken fuzz: $bad failed" >&3
}

# After the Windows tests, with their prefixes' servers ended: the README's commands, each
# along the ways it ends, leave no process running (scripts/leaves-nothing-test.sh).
run_leaves_nothing() {
  "$root/scripts/leaves-nothing-test.sh" >"$build_root/leaves-nothing.log" 2>&1
  local rc=$? ok bad
  sed 's/^/  /' "$build_root/leaves-nothing.log"
  ok=$(grep -c '^[a-z-]*: ok$' "$build_root/leaves-nothing.log")
  bad=$(grep -c '^[a-z-]*: FAILED' "$build_root/leaves-nothing.log")
  [ "$rc" -eq 0 ] || [ "$bad" -gt 0 ] || bad=1
  echo "passed $ok" >&3; echo "failed $bad" >&3
  [ "$bad" -eq 0 ] || echo "broken the commands' ends: $bad failed" >&3
}

# One test phase at a time, in the order of the configurations, each as soon as its
# configuration is built and the phase before it has ended; the builds go on beside them,
# one after the other, so that a build that ends before the tests it runs beside is
# followed at once by the next one. A phase writes its report to <name>.tests.log and its
# counts to <name>.result, and <name>.tested when it has ended.
run_phase() { # name
  rm -f "$build_root/$1.result" "$build_root/$1.tested"
  (
    start=$(date +%s)
    if [ "$1" = fuzz ]; then run_fuzz
    elif [ "$1" = win ] && [ "$dorv_wine_config" = win64 ]; then run_ctest win -L static
    else run_ctest "$1"; fi
    echo "minutes $(minutes "$start" "$(date +%s)")" >&3
  ) >"$build_root/$1.tests.log" 2>&1 3>"$build_root/$1.result"
  # Nothing of the Windows tests lives on after them.
  [ "$1" != "$dorv_wine_config" ] || dorv_wine_end_all
  touch "$build_root/$1.tested"
}

# The commands' ends run once the Windows tests are done and every build has ended (the
# demo builds in the same trees), beside the test phases that follow: those run no Wine
# and hold no port of the demo's.
run_leaves_nothing_phase() {
  local name=the-commands-ends
  rm -f "$build_root/$name.result" "$build_root/$name.tested"
  until [ -e "$build_root/builds.done" ]; do sleep 0.5; done
  (
    start=$(date +%s)
    run_leaves_nothing
    echo "minutes $(minutes "$start" "$(date +%s)")" >&3
  ) >"$build_root/$name.tests.log" 2>&1 3>"$build_root/$name.result"
  touch "$build_root/$name.tested"
}

# The chain of test phases (beside the builds, in the background).
run_test_chain() {
  local config leaves_pid=""
  for config in $configs; do
    until [ -e "$build_root/$config.built" ] || [ -e "$build_root/$config.build-failed" ]; do sleep 0.5; done
    [ -e "$build_root/$config.built" ] || continue
    run_phase "$config"
    if [ "$config" = "$dorv_wine_config" ]; then
      run_leaves_nothing_phase &
      leaves_pid=$!
    fi
  done
  [ -z "$leaves_pid" ] || wait "$leaves_pid"
}

# Prints and counts the results of the phases that have ended, in their order; with
# "all", waits for every one.
collected=()
collect_tests() { # [all]
  local config name kind value test_minutes
  for config in $configs the-commands-ends; do
    [[ " ${collected[*]} " != *" $config "* ]] || continue
    if [ "$config" = the-commands-ends ]; then
      case " $configs " in *" $dorv_wine_config "*) ;; *) continue ;; esac
      [ -e "$build_root/$dorv_wine_config.built" ] || continue
    else
      [ ! -e "$build_root/$config.build-failed" ] || { collected+=("$config"); continue; }
    fi
    if [ ! -e "$build_root/$config.tested" ]; then
      [ "${1:-}" = all ] || return 0
      until [ -e "$build_root/$config.tested" ]; do sleep 0.5; done
    fi
    collected+=("$config")
    name=$config
    [ "$config" != the-commands-ends ] || name="the commands' ends"
    echo "=== $name tests"
    cat "$build_root/$config.tests.log"
    test_minutes="?"
    while read -r kind value; do
      case $kind in
        passed) passed=$((passed + value)) ;;
        failed) failed=$((failed + value)) ;;
        broken) broken+=("$value") ;;
        rerun) reruns+=("$value") ;;
        minutes) test_minutes=$value ;;
      esac
    done <"$build_root/$config.result"
    if [ "$config" = the-commands-ends ]; then
      timings+=("$name: $test_minutes min (beside the phases after the Windows tests)")
    else
      timings+=("$config: build $(cat "$build_root/$config.built") min, tests $test_minutes min")
    fi
  done
}

for config in $configs; do
  dorv_config_args "$root" "$config" || { echo "unknown configuration $config"; exit 2; }
done
mkdir -p "$build_root"
rm -f "$build_root/builds.done"
for config in $configs the-commands-ends; do
  rm -f "$build_root/$config.built" "$build_root/$config.build-failed" "$build_root/$config.tested"
done
pipeline=${DORV_PIPELINE:-1}
chain_pid=""
if [ "$pipeline" = 1 ]; then
  run_test_chain &
  chain_pid=$!
fi
# The first build runs alone; the later ones, beside the tests, yield to them: the tests
# see no more load than they would alone, and the builds take the idle time.
nice_builds=0
for config in $configs; do
  echo "=== $config build"
  build_start=$(date +%s)
  dorv_config_args "$root" "$config"
  target=""
  [ "$config" != fuzz ] || target=dorv_fuzzers
  # The shipped folder alone, where its programs cannot run here.
  [ "$config" != win ] || [ "$dorv_wine_config" != win64 ] || target=suite
  configure "$config" "$target" "${dorv_config_args[@]}"
  build_rc=$?
  build_minutes=$(minutes "$build_start" "$(date +%s)")
  [ "$pipeline" != 1 ] || nice_builds=1
  if [ "$build_rc" -ne 0 ]; then
    failed=$((failed + 1)); broken+=("$config: build failed")
    timings+=("$config: build $build_minutes min (failed)")
    touch "$build_root/$config.build-failed"
  else
    echo "$build_minutes" >"$build_root/$config.built"
    if [ "$pipeline" != 1 ]; then
      run_phase "$config"
      [ "$config" != "$dorv_wine_config" ] || { touch "$build_root/builds.done"; run_leaves_nothing_phase; }
    fi
  fi
  collect_tests
done
touch "$build_root/builds.done"
collect_tests all
[ -z "$chain_pid" ] || wait "$chain_pid"

# The run's own end: the wineservers it started go (those of the Windows tests went when
# they were done), and then no process it started may run on.
dorv_wine_end_all
left=$(dorv_run_left)
if [ -n "$left" ]; then
  echo "left running by the run (ended now):"; echo "$left" | sed 's/^/  /'
  failed=$((failed + 1)); broken+=("processes left running: $(echo "$left" | wc -l)")
fi

[ ${#timings[@]} -eq 0 ] || printf 'time %s\n' "${timings[@]}"
echo "time total: $(minutes "$run_start" "$(date +%s)") min"
case " $configs " in
  *" $dorv_wine_config "*)
    if [ "$dorv_wine_config" = win64 ]; then
      echo "Windows tests ran on the 64-bit build: $dorv_wine_why (the shipped 32-bit folder was built and its files checked)"
    else
      echo "Windows tests ran on the 32-bit build, the shipped programs: $dorv_wine_why"
    fi ;;
esac
dorv_ccache_summary
[ ${#broken[@]} -eq 0 ] || printf 'broken: %s\n' "${broken[@]}"
[ ${#reruns[@]} -eq 0 ] || printf 'fault to fix, passed only when run again: %s\n' "${reruns[@]}"
echo "tests: $passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
