# Project-wide compiler settings and helpers shared by every subsystem folder.

add_compile_options(-Wall -Wextra)

if(HALV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "HALV_FUZZ=ON needs clang: CC=clang CXX=clang++ cmake ...")
  endif()
  # Every library is instrumented for coverage; only the fuzz targets link
  # libFuzzer's own main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
elseif(HALV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# The sanitizer build's programs are large, and the default linker spends a
# fifth of a clean build linking them: use a fast one where it is installed.
if(NOT CMAKE_CROSSCOMPILING AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  find_program(HALV_MOLD_LINKER mold)
  if(HALV_MOLD_LINKER)
    add_link_options(-fuse-ld=mold)
  endif()
endif()

find_package(Threads REQUIRED)

if(HALV_BUILD_TESTS)
  if(CMAKE_CROSSCOMPILING AND WIN32)
    # No packaged GoogleTest exists for the Windows target: build Debian's sources.
    set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  else()
    find_package(GTest REQUIRED)
  endif()
  include(GoogleTest)
endif()

# halv_add_test(NAME name SOURCES ... LIBS ... [GUI] [LABELS ...] [GUI_ENV VAR=value ...])
# Builds one GoogleTest binary and registers its tests with CTest. GUI tests get
# the offscreen Qt platform from CTest, never from the developer's shell.
function(halv_add_test)
  cmake_parse_arguments(T "GUI" "NAME" "SOURCES;LIBS;LABELS;GUI_ENV" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  if(T_GUI)
    # gtest_discover_tests keeps only one entry of an ENVIRONMENT list, so GUI
    # tests are started through env, which CTest uses for discovery and runs.
    set_target_properties(${T_NAME} PROPERTIES
      CROSSCOMPILING_EMULATOR "env;QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;${T_GUI_ENV}")
  endif()
  set(props ENVIRONMENT "HALV_TEST_BINARY_DIR=${CMAKE_BINARY_DIR}" TIMEOUT 300)
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  if(CMAKE_CROSSCOMPILING)
    # Every start of an emulated program costs seconds: one test per binary.
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "HALV_TEST_BINARY_DIR=${CMAKE_BINARY_DIR}"
                         TIMEOUT 300 LABELS "${T_LABELS}")
  else()
    gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
  endif()
endfunction()
