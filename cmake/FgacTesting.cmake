# Test helpers shared by every suite.
#
# fgac_add_test(NAME <name> COMMAND <cmd...>) registers a CTest test. For the
# Windows cross build it gives the test a wine environment whose prefix lives in
# the build tree; scripts/test-all starts the persistent wineserver for it.

set(FGAC_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
if(CMAKE_CROSSCOMPILING)
  set(FGAC_EMULATOR ${CMAKE_CROSSCOMPILING_EMULATOR})
  set(FGAC_TEST_ENV
    "WINEPREFIX=${FGAC_WINEPREFIX}"
    "WINEDEBUG=-all"
    "WINEDLLOVERRIDES=winedbg.exe=d\\;mscoree,mshtml="
    "DISPLAY=")
else()
  set(FGAC_EMULATOR "")
  set(FGAC_TEST_ENV "")
endif()

function(fgac_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "COMMAND;ENVIRONMENT;LABELS" ${ARGN})
  add_test(NAME ${T_NAME} COMMAND ${T_COMMAND})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} SKIP_RETURN_CODE 77)
  if(FGAC_TEST_ENV OR T_ENVIRONMENT)
    set_property(TEST ${T_NAME} PROPERTY ENVIRONMENT ${FGAC_TEST_ENV} ${T_ENVIRONMENT})
  endif()
  if(T_LABELS)
    set_property(TEST ${T_NAME} PROPERTY LABELS ${T_LABELS})
  endif()
endfunction()
