# The runner CTest starts every GoogleTest program through
# (cmake/gtest_runner.py), and how CTest reads its verdict. Kept apart from
# the rest of the project's helpers so that a test can register entries
# exactly as the build does, in a project of its own, and ask CTest for their
# verdicts.

set(HALV_GTEST_RUNNER_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/gtest_runner.py)

# The exit status by which the runner says that every case of its entry
# skipped itself as the registration allows (ALLOWED_SKIP_STATUS in
# gtest_runner.py). The runner never passes the program's own status on, so
# only the runner can give it; a line of output, which any case may print,
# never makes an entry skipped.
set(HALV_GTEST_RUNNER_SKIP_STATUS 77)

# halv_gtest_runner(out_var timeout allowed_skips)
# The runner's command up to the program, for an entry CTest ends after
# TIMEOUT seconds. The runner ends the program half a minute before, and a
# case that runs longer than one case-by-case entry may, so that it can
# still name the case that hangs.
function(halv_gtest_runner out_var timeout allowed_skips)
  math(EXPR limit "${timeout} - 30")
  set(command /usr/bin/python3 -IS ${HALV_GTEST_RUNNER_SCRIPT} --limit ${limit} --case-limit 270)
  foreach(pattern IN LISTS allowed_skips)
    list(APPEND command --allow-skip ${pattern})
  endforeach()
  list(APPEND command --)
  set(${out_var} "${command}" PARENT_SCOPE)
endfunction()

# halv_gtest_runner_verdict(out_var)
# The test properties every entry the runner starts carries: a skip is the
# runner's exit status, and no output is read as one. (CTest's GoogleTest
# discovery would give each case a skip pattern of its own: the script set
# below takes it out again.)
function(halv_gtest_runner_verdict out_var)
  set(${out_var} SKIP_RETURN_CODE ${HALV_GTEST_RUNNER_SKIP_STATUS} PARENT_SCOPE)
endfunction()

# Where CMake's GoogleTest module (included before) finds the script it runs
# to discover a program's cases.
if(COMMAND gtest_discover_tests)
  set(_GOOGLETEST_DISCOVER_TESTS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/HalvGtestDiscovery.cmake)
endif()
