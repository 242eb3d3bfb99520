# The config file the end-to-end scripts (and scripts/demo.py) read: where the
# built program and the test helpers are, and how to run them.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(FGAC_E2E_CONFIG ${CMAKE_BINARY_DIR}/tests/e2e-config.json)
if(CMAKE_CROSSCOMPILING)
  set(FGAC_E2E_PLATFORM windows)
else()
  set(FGAC_E2E_PLATFORM posix)
endif()
# The test-only program with the save's fault injector (Windows only).
if(TARGET fgac-expimp-faults)
  set(FGAC_E2E_FAULTS "$<TARGET_FILE:fgac-expimp-faults>")
else()
  set(FGAC_E2E_FAULTS "")
endif()
file(GENERATE OUTPUT ${FGAC_E2E_CONFIG} CONTENT "{
  \"platform\": \"${FGAC_E2E_PLATFORM}\",
  \"wrapper\": \"$<TARGET_FILE:fgac-expimp>\",
  \"testdb\": \"$<TARGET_FILE:fgac-expimp-testdb>\",
  \"faults\": \"${FGAC_E2E_FAULTS}\",
  \"tools_dir\": \"${CMAKE_BINARY_DIR}/tests/tools\",
  \"emulator\": \"${FGAC_EMULATOR}\",
  \"source_dir\": \"${CMAKE_SOURCE_DIR}\",
  \"build_dir\": \"${CMAKE_BINARY_DIR}\",
  \"sanitized\": \"${FGAC_SANITIZE}\"
}
")
