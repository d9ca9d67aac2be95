# cmake -DFOLDER=dir -DOBJDUMP=objdump -P check_imports.cmake
# Fails when a program or DLL of the folder is not a 32-bit Windows file (PE32 for i386:
# the Access driver Windows ships, and the outside programs' registry keys, are 32-bit
# ones), when it imports a DLL that is neither one that every Windows has (from Windows 7
# on) nor one of the folder's own, or when one of the suite's files is missing.
cmake_minimum_required(VERSION 3.20)
set(system_dlls
  advapi32.dll bcrypt.dll comctl32.dll comdlg32.dll gdi32.dll kernel32.dll msvcrt.dll odbc32.dll ole32.dll
  oleaut32.dll shell32.dll shlwapi.dll user32.dll version.dll wininet.dll winmm.dll ws2_32.dll wsock32.dll)
set(expected Dorv.exe Vantor.exe Tazrin.exe IMPLODE.DLL)

set(failures "")
foreach(name IN LISTS expected)
  if(NOT EXISTS ${FOLDER}/${name})
    string(APPEND failures "missing from the folder: ${name}\n")
  endif()
endforeach()

file(GLOB binaries ${FOLDER}/*.exe ${FOLDER}/*.EXE ${FOLDER}/*.dll ${FOLDER}/*.DLL)
set(own "")
foreach(binary IN LISTS binaries)
  get_filename_component(name ${binary} NAME)
  string(TOLOWER ${name} name)
  list(APPEND own ${name})
endforeach()

foreach(binary IN LISTS binaries)
  execute_process(COMMAND ${OBJDUMP} -p ${binary} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    string(APPEND failures "${OBJDUMP} could not read ${binary}\n")
    continue()
  endif()
  string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${dump}")
  get_filename_component(name ${binary} NAME)
  if(NOT dump MATCHES "file format pei-i386" OR NOT dump MATCHES "Magic[ \t]+010b")
    string(REGEX MATCH "file format [^\r\n]+" format "${dump}")
    string(APPEND failures "${name} is no 32-bit Windows file for i386 (${format})\n")
  endif()
  set(listed "")
  foreach(line IN LISTS imports)
    string(REGEX REPLACE "^DLL Name: " "" dll "${line}")
    string(STRIP "${dll}" dll)
    string(TOLOWER "${dll}" lower)
    list(APPEND listed ${dll})
    if(NOT lower IN_LIST system_dlls AND NOT lower IN_LIST own)
      string(APPEND failures "${name} imports ${dll}, which Windows does not have\n")
    endif()
  endforeach()
  message(STATUS "${name}: ${listed}")
endforeach()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
