# Run by CMake's GoogleTest discovery in place of its own script (see
# halv_gtest_runner_discovery in cmake/HalvGtestRunner.cmake): CMake's script
# writes the file of discovered cases, then every case's GoogleTest skip
# pattern comes out of it. CTest adds a case's skip patterns up rather than
# replacing them, so a pattern given after discovery cannot undo it; left
# in, any output with GoogleTest's skip line would make the case skipped,
# failures included. The runner's exit status says what was skipped.
include(${CMAKE_ROOT}/Modules/GoogleTestAddTests.cmake)

set(halv_googletest_skip_pattern " SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==]")
file(READ "${CTEST_FILE}" halv_discovered)
string(FIND "${halv_discovered}" "add_test(" halv_first_case)
string(FIND "${halv_discovered}" "${halv_googletest_skip_pattern}" halv_first_pattern)
if(NOT halv_first_case EQUAL -1 AND halv_first_pattern EQUAL -1)
  message(FATAL_ERROR "CMake's discovery wrote no skip pattern this script knows: ${CTEST_FILE}")
endif()
string(REPLACE "${halv_googletest_skip_pattern}" "" halv_discovered "${halv_discovered}")
file(WRITE "${CTEST_FILE}" "${halv_discovered}")
