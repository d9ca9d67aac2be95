# Sourced by the scripts that build (test.sh, demo.sh, bench.sh), so that their builds
# share one build tree per configuration and one compiler cache.
#
# Every compiler runs
# through ccache, its cache outside the clone (CCACHE_DIR, default /var/cache/dorv-ccache)
# and keyed on paths relative to the clone, so a clone in another folder on the same
# machine reuses what earlier builds compiled. DORV_CCACHE=0 turns it off.
#   dorv_ccache_setup ROOT BUILD_ROOT [COMMAND]
# sets dorv_ccache_launcher to the cmake arguments that put ccache in front of the
# compilers (empty when it is off or its folder is not writable) and logs this run's own
# hits and misses to BUILD_ROOT/ccache-stats.log (the test command's), or
# BUILD_ROOT/ccache-stats.COMMAND.log for another command (the demo and the screenshots
# also run within the test command's checks): each keeps its own count.
dorv_ccache_setup() {
  local root=$1 build_root=$2 command=${3:-}
  dorv_ccache_launcher=()
  [ "${DORV_CCACHE:-1}" != 0 ] && command -v ccache >/dev/null || return 0
  export CCACHE_DIR=${CCACHE_DIR:-/var/cache/dorv-ccache}
  # Paths under the clone are hashed relative to it, and the build folder is not hashed:
  # two clones in different folders share every entry.
  export CCACHE_BASEDIR=$root
  export CCACHE_NOHASHDIR=1
  export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}
  export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
  # The precompiled header of the tests is hashed through the checksum cmake/pch-checksum
  # writes beside it, not byte by byte for every source that includes it.
  export CCACHE_PCH_EXTSUM=${CCACHE_PCH_EXTSUM:-true}
  # A miss is looked up and stored through the dependency file the compiler writes
  # anyway (-MD), so ccache never runs the preprocessor on its own first.
  export CCACHE_DEPEND=${CCACHE_DEPEND:-true}
  # This run's own hits and misses, whatever else shares the cache.
  export CCACHE_STATSLOG=$build_root/ccache-stats${command:+.$command}.log
  mkdir -p "$CCACHE_DIR" "$build_root" 2>/dev/null
  rm -f "$CCACHE_STATSLOG"
  if [ -w "$CCACHE_DIR" ]; then
    dorv_ccache_launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  else
    echo "ccache: $CCACHE_DIR is not writable, building without a compiler cache"
  fi
}

# Prints "ccache: N hits, M misses" for this run's compiles (after dorv_ccache_setup).
dorv_ccache_summary() {
  [ ${#dorv_ccache_launcher[@]} -gt 0 ] || return 0
  # The first Hits and Misses lines are the compiles'; later ones are the storage's.
  ccache --show-log-stats -v 2>/dev/null | awk '/^ *Hits:/ && h == "" { h = $2 } /^ *Misses:/ && m == "" { m = $2 }
      END { if (h != "") printf "ccache: %s hits, %s misses\n", h, m }'
}

# The cmake arguments of a configuration (native, asan, tsan, win, win64, fuzz) beyond the
# generator and the launcher, into the array dorv_config_args.
# Debug information is a quarter of what a source costs to compile. The plain builds test
# optimised code and need none; the sanitizer and fuzz builds keep line tables, which is
# all their reports use. A developer debugging a failure builds with full information.
dorv_config_args() { # root, configuration
  local root=$1
  local optimized=(-DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG")
  local line_tables=(-DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1)
  local optimized_lines=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
                         -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
  case $2 in
    native) dorv_config_args=(-DCMAKE_BUILD_TYPE=Release "${optimized[@]}") ;;
    asan)   dorv_config_args=(-DCMAKE_BUILD_TYPE=Debug "${line_tables[@]}" -DDORV_SANITIZE=ON) ;;
    tsan)   dorv_config_args=(-DCMAKE_BUILD_TYPE=Debug "${line_tables[@]}" -DDORV_TSAN=ON) ;;
    win)    dorv_config_args=(-DCMAKE_BUILD_TYPE=Release "${optimized[@]}"
              -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-i686.cmake") ;;
    win64)  dorv_config_args=(-DCMAKE_BUILD_TYPE=Release "${optimized[@]}"
              -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake") ;;
    fuzz)   dorv_config_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "${optimized_lines[@]}"
              -DDORV_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
    *) return 1 ;;
  esac
}
