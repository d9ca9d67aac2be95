# Build settings and helpers shared by every folder of the suite.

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

# Portable code is built by every configuration; Win32-only code only by the Windows one.
set(DORV_PORTABLE ON)
if(WIN32)
  set(DORV_WIN32 ON)
else()
  set(DORV_WIN32 OFF)
endif()

function(dorv_warnings target)
  target_compile_options(${target} PRIVATE ${DORV_WARNINGS})
endfunction()

# dorv_library(name SOURCES ... [PUBLIC_INCLUDE dir] [LIBS ...])
function(dorv_library name)
  cmake_parse_arguments(A "" "" "SOURCES;PUBLIC_INCLUDE;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  if(A_PUBLIC_INCLUDE)
    target_include_directories(${name} PUBLIC ${A_PUBLIC_INCLUDE})
  endif()
  if(A_LIBS)
    target_link_libraries(${name} PUBLIC ${A_LIBS})
  endif()
  dorv_warnings(${name})
endfunction()

# dorv_tests(prefix DIR dir LIBS ...): every dir/*_test.cpp becomes one GoogleTest
# program and one ctest entry (one process per program; under the Windows build ctest
# runs it through Wine as the cross-compiling emulator).
function(dorv_tests prefix)
  cmake_parse_arguments(A "" "DIR;TIMEOUT" "LIBS;LABELS" ${ARGN})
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
    add_test(NAME ${target} COMMAND ${target} --gtest_brief=1)
    # The folder of the test's sources reaches it in the environment, not as a macro: an
    # absolute path in the compile command would make every clone miss the compiler cache.
    set_tests_properties(${target} PROPERTIES TIMEOUT ${A_TIMEOUT} LABELS "${A_LABELS}"
                         ENVIRONMENT "DORV_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}")
  endforeach()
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
    else()
      add_executable(${target} ${src} ${PROJECT_SOURCE_DIR}/cmake/fuzz_replay_main.cpp)
      add_test(NAME ${target}_seeds COMMAND ${target} ${A_DIR}/corpus/${stem})
      set_tests_properties(${target}_seeds PROPERTIES TIMEOUT 300)
    endif()
    target_link_libraries(${target} PRIVATE ${A_LIBS})
    dorv_warnings(${target})
  endforeach()
endfunction()
