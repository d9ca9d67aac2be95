# Build settings and helpers shared by every folder of the suite.
#
# What each configuration of scripts/test.sh builds, and how a new piece registers so it
# is built only where it is used:
#   native, win   libraries, programs, tests, fuzz seed replays, benchmarks and tools
#   asan, tsan    libraries, programs, tests and fuzz seed replays (DORV_EXTRAS is OFF:
#                 no benchmarks, no by-hand tools)
#   fuzz          only the fuzz targets and the libraries they link: scripts/test.sh builds
#                 the target dorv_fuzzers, not "all"
# - A test program: a file <name>_test.cpp in a folder that calls dorv_tests(); it links the
#   folder's LIBS and GoogleTest (built once per configuration) and becomes one ctest entry.
#   Its source folder is in the environment variable DORV_TEST_DATA while it runs.
# - A fuzz target: a file <name>_fuzz.cpp in a folder that calls dorv_fuzzers(), its seeds
#   in <folder>/corpus/<name>_fuzz/. The fuzz build runs it under libFuzzer; every other
#   build replays its seeds as a ctest entry <prefix>_<name>_fuzz_seeds.
# - A benchmark: dorv_benchmark(name SOURCES ... LIBS ...), under bench/.
# - A program run by hand (inspection tools, the window gallery, a test server's own
#   program): dorv_tool(name SOURCES ... LIBS ...). A program that a test runs is added
#   with add_executable as usual, so the test configurations build it.
# - A source belongs to exactly one target: code shared by several programs goes into a
#   dorv_library() that they link, never into each program's source list.

# Warnings are errors only where they are cheap to keep clean: our own code.
set(DORV_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wno-missing-field-initializers)

if(WIN32)
  # One self-contained .exe per program: no MinGW runtime DLLs to ship.
  add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE _WIN32_WINNT=0x0601)
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()

if(DORV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(DORV_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(DORV_FUZZ)
  add_compile_options(-fsanitize=address,undefined,fuzzer-no-link -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Linking the test programs is most of a rebuild whose objects come from the compiler
# cache, and MinGW's static links with GNU ld are the slowest steps of all: every
# configuration links with LLVM's lld where the compiler reaches it (DORV_LINKER=lld, the
# default), or with the toolchain's own linker (DORV_LINKER=default). A compiler that
# cannot find lld silently keeps its own linker, so the check asks the linker its name.
# MinGW's gcc looks for lld under its own linker's name: scripts/setup.sh links
# i686-w64-mingw32-ld.lld to ld.lld.
set(DORV_LINKER lld CACHE STRING "Linker for every program: lld, or default for the toolchain's own")
if(DORV_LINKER STREQUAL "lld")
  if(NOT DEFINED DORV_LLD_WORKS)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -fuse-ld=lld -Wl,--version
                    OUTPUT_VARIABLE version ERROR_VARIABLE version RESULT_VARIABLE status)
    if(status EQUAL 0 AND version MATCHES "LLD [0-9]")
      set(DORV_LLD_WORKS ON CACHE INTERNAL "")
    else()
      set(DORV_LLD_WORKS OFF CACHE INTERNAL "")
      message(STATUS "lld is not reachable from ${CMAKE_CXX_COMPILER}: linking with its own linker")
    endif()
  endif()
  if(DORV_LLD_WORKS)
    add_link_options(-fuse-ld=lld)
  endif()
elseif(NOT DORV_LINKER STREQUAL "default")
  message(FATAL_ERROR "DORV_LINKER must be lld or default, not ${DORV_LINKER}")
endif()

# Benchmarks and by-hand tools: only in the plain builds, where they are run.
if(DORV_SANITIZE OR DORV_TSAN OR DORV_FUZZ)
  set(DORV_EXTRAS OFF)
else()
  set(DORV_EXTRAS ON)
endif()
if(DORV_FUZZ)
  add_custom_target(dorv_fuzzers)
endif()

# Portable code is built by every configuration; Win32-only code only by the Windows one.
set(DORV_PORTABLE ON)
if(WIN32)
  set(DORV_WIN32 ON)
else()
  set(DORV_WIN32 OFF)
endif()

option(DORV_UNITY "Compile each library's sources in a few combined units" ON)
set(DORV_UNITY_BATCH 8 CACHE STRING "Sources per combined unit of a library (0: the whole library)")

function(dorv_warnings target)
  target_compile_options(${target} PRIVATE ${DORV_WARNINGS})
endfunction()

# The headers every Win32 source includes. Under MinGW, parsing <windows.h> with the common
# controls and the standard library takes most of a Win32 source's compile (about 12 of
# 19 s for a form's source), so the Windows build compiles them once into a precompiled
# header that its Win32 libraries, programs and tests reuse. Only code that includes
# <windows.h> anyway gets it: portable code never sees the Windows macros.
set(DORV_WINDOWS_HEADERS <windows.h> <commctrl.h> <windowsx.h> <shellapi.h>)
set(DORV_STD_HEADERS
  <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstring> <exception> <filesystem>
  <fstream> <functional> <map> <memory> <mutex> <optional> <set> <sstream> <stdexcept>
  <string> <string_view> <thread> <utility> <vector>)

# A precompiled header's object library; its compiler launcher writes the checksum that
# the compiler cache hashes in place of the 100+ MB header (CCACHE_PCH_EXTSUM).
function(dorv_header_library name)
  cmake_parse_arguments(A "TEST" "" "HEADERS" ${ARGN})
  file(WRITE ${CMAKE_BINARY_DIR}/${name}.cpp "// The precompiled header's own source.\n")
  add_library(${name} OBJECT ${CMAKE_BINARY_DIR}/${name}.cpp)
  dorv_warnings(${name})
  if(A_TEST)
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock)
    dorv_test_options(${name})
  endif()
  target_precompile_headers(${name} PRIVATE ${A_HEADERS})
  # An empty launcher would reach the checksum script as an empty command.
  set(launcher ${PROJECT_SOURCE_DIR}/cmake/pch-checksum)
  if(CMAKE_CXX_COMPILER_LAUNCHER)
    list(APPEND launcher ${CMAKE_CXX_COMPILER_LAUNCHER})
  endif()
  set_target_properties(${name} PROPERTIES CXX_COMPILER_LAUNCHER "${launcher}")
endfunction()

# dorv_windows_header(target): a Win32 library or program reuses the Windows build's
# precompiled Windows and standard headers.
function(dorv_windows_header target)
  if(NOT DORV_WIN32)
    return()
  endif()
  if(NOT TARGET dorv_windows_pch)
    dorv_header_library(dorv_windows_pch HEADERS ${DORV_WINDOWS_HEADERS} ${DORV_STD_HEADERS})
  endif()
  target_precompile_headers(${target} REUSE_FROM dorv_windows_pch)
endfunction()

# dorv_combined_units(name out_var sources...): a library's C++ sources as combined units
# of DORV_UNITY_BATCH sources each (the other sources, such as resource scripts, as they
# are). A unit is a file of #include lines under the build folder that name the sources
# relative to the unit, not by absolute path (as CMake's own unity files do): the unit's
# text, and with it the compiler cache's entry, is then the same in every clone. A unit is
# rewritten only when its text changes, so a new configure does not rebuild it.
function(dorv_combined_units name out_var)
  set(cpp_sources)
  set(other_sources)
  foreach(src IN LISTS ARGN)
    get_filename_component(path ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(path MATCHES "\\.cpp$")
      list(APPEND cpp_sources ${path})
    else()
      list(APPEND other_sources ${src})
    endif()
  endforeach()
  list(LENGTH cpp_sources count)
  set(batch ${DORV_UNITY_BATCH})
  if(batch LESS_EQUAL 0)
    set(batch ${count})
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/combined/${name})
  set(units)
  set(text "")
  set(in_unit 0)
  set(index 0)
  list(APPEND cpp_sources "")  # the end: writes the last unit
  foreach(path IN LISTS cpp_sources)
    if(path)
      file(RELATIVE_PATH relative ${dir} ${path})
      string(APPEND text "#include \"${relative}\"\n")
      math(EXPR in_unit "${in_unit} + 1")
    endif()
    if(in_unit GREATER 0 AND (in_unit EQUAL batch OR NOT path))
      set(unit ${dir}/unit_${index}.cpp)
      set(old "")
      if(EXISTS ${unit})
        file(READ ${unit} old)
      endif()
      set(text "// Made by the build: ${name}'s sources compiled as one unit.\n${text}")
      if(NOT old STREQUAL text)
        file(WRITE ${unit} "${text}")
      endif()
      list(APPEND units ${unit})
      set(text "")
      set(in_unit 0)
      math(EXPR index "${index} + 1")
    endif()
  endforeach()
  set(${out_var} ${units} ${other_sources} PARENT_SCOPE)
endfunction()

# dorv_library(name SOURCES ... [PUBLIC_INCLUDE dir] [LIBS ...] [WINDOWS])
# WINDOWS: a Win32 library, whose sources all include <windows.h>.
# A library's sources compile as a few combined units: the headers they share are parsed
# once per unit, not once per source (parsing is about half of a library source's cost).
# Names private to one source must therefore differ from those of the library's other
# sources. DORV_UNITY=OFF compiles every source on its own.
function(dorv_library name)
  cmake_parse_arguments(A "WINDOWS" "" "SOURCES;PUBLIC_INCLUDE;LIBS" ${ARGN})
  set(sources ${A_SOURCES})
  if(DORV_UNITY)
    dorv_combined_units(${name} sources ${A_SOURCES})
  endif()
  add_library(${name} STATIC ${sources})
  if(A_WINDOWS)
    dorv_windows_header(${name})
  endif()
  if(A_PUBLIC_INCLUDE)
    target_include_directories(${name} PUBLIC ${A_PUBLIC_INCLUDE})
  endif()
  if(A_LIBS)
    target_link_libraries(${name} PUBLIC ${A_LIBS})
  endif()
  dorv_warnings(${name})
endfunction()

# dorv_program(name SOURCES ... [LIBS ...] [WINDOWS]): a program built with the suite's
# warnings; WINDOWS as for a library.
function(dorv_program name)
  cmake_parse_arguments(A "WINDOWS" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  if(A_WINDOWS)
    dorv_windows_header(${name})
  endif()
  if(A_LIBS)
    target_link_libraries(${name} PRIVATE ${A_LIBS})
  endif()
  dorv_warnings(${name})
endfunction()

# dorv_program_resources(target DESCRIPTION text ICON file): a Windows program's icon
# (resource 1, which its windows and tray icon load) and its version resource, with the
# suite's one version (PROJECT_VERSION) and the program's file name.
function(dorv_program_resources target)
  cmake_parse_arguments(A "" "DESCRIPTION;ICON" "" ${ARGN})
  get_filename_component(RC_ICON ${A_ICON} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  set(RC_DESCRIPTION ${A_DESCRIPTION})
  set(RC_FILE_NAME ${target}${CMAKE_EXECUTABLE_SUFFIX})
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/program.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  # windres reads the icon when it compiles the script: a new icon rebuilds it.
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${RC_ICON})
endfunction()

# dorv_tool(name SOURCES ... [LIBS ...]): a program run by hand, built where DORV_EXTRAS is on.
function(dorv_tool name)
  if(DORV_EXTRAS)
    dorv_program(${name} ${ARGN})
  endif()
endfunction()

# dorv_beside_implode(target): on Windows, copies IMPLODE.DLL beside a program that loads
# it and is built outside the converter's output folder.
function(dorv_beside_implode target)
  if(DORV_WIN32 AND TARGET ${target})
    add_custom_command(TARGET ${target} POST_BUILD
                       COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:vantor_dcl> $<TARGET_FILE_DIR:${target}>)
  endif()
endfunction()

# dorv_benchmark(name SOURCES ... [LIBS ...]): a benchmark; run by hand like a tool.
function(dorv_benchmark name)
  dorv_tool(${name} ${ARGN})
endfunction()

# A test source is compiled with light optimisation in the optimised builds: its own code
# is assertions and set-up, and the code under test, in the libraries, keeps the build's
# flags. The sanitizer builds are unoptimised anyway.
function(dorv_test_options target)
  if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$")
    target_compile_options(${target} PRIVATE -O1)
  endif()
endfunction()

# GoogleTest's headers are most of what a test source costs to compile: they are compiled
# once per configuration into a precompiled header that every test program reuses. Its
# compile options are those of a test program (the suite's warnings, GoogleTest's
# includes); a compiler that cannot use it for a source falls back to the plain headers.
# The Windows build's Win32 tests reuse a second one that holds the Windows headers too.
function(dorv_test_header target)
  cmake_parse_arguments(A "WINDOWS" "" "" ${ARGN})
  if(A_WINDOWS AND DORV_WIN32)
    set(pch dorv_test_windows_pch)
    set(headers <gtest/gtest.h> <gmock/gmock.h> ${DORV_WINDOWS_HEADERS} ${DORV_STD_HEADERS})
  else()
    set(pch dorv_test_pch)
    set(headers <gtest/gtest.h> <gmock/gmock.h> ${DORV_STD_HEADERS})
  endif()
  if(NOT TARGET ${pch})
    dorv_header_library(${pch} TEST HEADERS ${headers})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${pch})
endfunction()

# dorv_tests(prefix DIR dir LIBS ... [WINDOWS]): every dir/*_test.cpp becomes one
# GoogleTest program and one ctest entry (one process per program; under the Windows build
# ctest runs it through Wine as the cross-compiling emulator). WINDOWS: Win32 tests, whose
# sources all include <windows.h>.
function(dorv_tests prefix)
  cmake_parse_arguments(A "WINDOWS" "DIR;TIMEOUT" "LIBS;LABELS" ${ARGN})
  if(DORV_FUZZ)
    return()
  endif()
  if(NOT A_TIMEOUT)
    # The sanitizer builds run the threaded tests several times slower, and their
    # tests wait longer before they give up (zyr_test_support.h).
    if(DORV_TSAN OR DORV_SANITIZE)
      set(A_TIMEOUT 600)
    else()
      set(A_TIMEOUT 300)
    endif()
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${A_DIR}/*_test.cpp)
  foreach(src IN LISTS tests)
    get_filename_component(stem ${src} NAME_WE)
    set(target ${prefix}_${stem})
    add_executable(${target} ${src})
    target_link_libraries(${target} PRIVATE ${A_LIBS} GTest::gtest_main GTest::gmock)
    dorv_warnings(${target})
    dorv_test_options(${target})
    if(A_WINDOWS)
      dorv_test_header(${target} WINDOWS)
    else()
      dorv_test_header(${target})
    endif()
    add_test(NAME ${target} COMMAND ${target} --gtest_brief=1)
    # The folder of the test's sources reaches it in the environment, not as a macro: an
    # absolute path in the compile command would make every clone miss the compiler cache.
    set_tests_properties(${target} PROPERTIES TIMEOUT ${A_TIMEOUT} LABELS "${A_LABELS}"
                         ENVIRONMENT "DORV_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}")
    if(A_WINDOWS AND DORV_WIN32)
      # Wine's desktop is held for them (tools/wine-desktop).
      set_tests_properties(${target} PROPERTIES FIXTURES_REQUIRED wine_desktop)
    endif()
  endforeach()
endfunction()

# The Wine lanes: prefixes of their own beside the shared one, each with its own wineserver,
# desktop and registry (scripts/wine-env.sh, which names the same lanes, says what for).
set(DORV_WINE_LANES own-desktop programs-1 programs-2 programs-3 programs-4)

# dorv_wine_lane_tests(lane test ...): Windows tests that run one at a time in the lane's
# prefix. The lane's lock replaces their others: those name windows, programs and settings
# of a desktop, and nothing else runs on the lane's.
function(dorv_wine_lane_tests lane)
  if(NOT lane IN_LIST DORV_WINE_LANES)
    message(FATAL_ERROR "no Wine lane ${lane}")
  endif()
  foreach(test IN LISTS ARGN)
    get_test_property(${test} FIXTURES_REQUIRED fixtures)
    if(NOT fixtures)
      set(fixtures)
    endif()
    list(REMOVE_ITEM fixtures wine_desktop)
    list(APPEND fixtures wine_lane_${lane})
    set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED "${fixtures}" RESOURCE_LOCK wine-lane-${lane})
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT DORV_WINE_LANE=${lane})
  endforeach()
endfunction()

# dorv_own_desktop_tests(test ...): Windows tests that check the keyboard focus.
function(dorv_own_desktop_tests)
  dorv_wine_lane_tests(own-desktop ${ARGN})
endfunction()

# dorv_fuzzers(prefix DIR dir LIBS ...): every dir/*_fuzz.cpp defines
# LLVMFuzzerTestOneInput. With DORV_FUZZ it links against libFuzzer; otherwise it links
# against a small driver that replays the seed corpus dir/corpus/<stem>/ as a test, so
# every build keeps the seeds passing.
function(dorv_fuzzers prefix)
  cmake_parse_arguments(A "" "DIR" "LIBS" ${ARGN})
  file(GLOB fuzzers CONFIGURE_DEPENDS ${A_DIR}/*_fuzz.cpp)
  foreach(src IN LISTS fuzzers)
    get_filename_component(stem ${src} NAME_WE)
    set(target ${prefix}_${stem})
    if(DORV_FUZZ)
      add_executable(${target} ${src})
      target_link_options(${target} PRIVATE -fsanitize=fuzzer)
      set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzers)
      set_property(GLOBAL APPEND PROPERTY DORV_FUZZ_TARGETS "${target}|${A_DIR}/corpus/${stem}")
      add_dependencies(dorv_fuzzers ${target})
    else()
      # One copy of the replay driver (it holds main) for every fuzz target.
      if(NOT TARGET dorv_fuzz_replay)
        add_library(dorv_fuzz_replay STATIC ${PROJECT_SOURCE_DIR}/cmake/fuzz_replay_main.cpp)
        dorv_warnings(dorv_fuzz_replay)
      endif()
      add_executable(${target} ${src})
      target_link_libraries(${target} PRIVATE dorv_fuzz_replay)
      add_test(NAME ${target}_seeds COMMAND ${target} ${A_DIR}/corpus/${stem})
      set_tests_properties(${target}_seeds PROPERTIES TIMEOUT 300)
    endif()
    target_link_libraries(${target} PRIVATE ${A_LIBS})
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake)
    dorv_warnings(${target})
  endforeach()
endfunction()
