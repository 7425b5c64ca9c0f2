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
  # Each test case starts its program afresh, and a position-independent
  # program relocates its sanitizer tables at every start (over a million
  # relocations in one test program): a third of a start's processor time.
  # This build's programs are not shipped, so they are linked at a fixed
  # address; libraries and modules stay position-independent.
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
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
include(${CMAKE_CURRENT_LIST_DIR}/HalvGtestRunner.cmake)

# halv_unity_build(target)
# Compiles the target's sources in batches of up to eight, one translation
# unit per batch. A test file spends most of its compile on the headers it
# shares with its neighbours (GoogleTest, Qt, Boost) and the templates they
# instantiate, which a batch parses and generates once. Names at file scope
# (anonymous namespaces, static functions, macros) then meet those of the
# files batched with them and must differ. A file that cannot join sets
# SKIP_UNITY_BUILD_INCLUSION, before or after this call.
# CMake's own UNITY_BUILD includes each file by its absolute path, which then
# reaches the object through __FILE__ (every test assertion has it): such an
# object misses the cache in every other checkout. A batch here includes its
# files by their path below the checkout, found through the include folder
# ccache makes relative. -DHALV_UNITY_BUILD=OFF compiles file by file (to see
# which file of a batch a diagnostic comes from).
function(halv_unity_build target)
  halv_defer_batches(halv_write_unity_batches ${target})
endfunction()

# Calls writer(target) after the folder's last line, so that every source and
# property is there, unless the build compiles file by file.
function(halv_defer_batches writer target)
  if(HALV_UNITY_BUILD)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL ${writer} ${target})")
  endif()
endfunction()

function(halv_write_unity_batches target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(batched "")
  foreach(source IN LISTS sources)
    get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${source_dir}")
    get_source_file_property(skip "${source}" SKIP_UNITY_BUILD_INCLUSION)
    string(FIND "${path}" "${CMAKE_SOURCE_DIR}/" below_checkout)
    # Generated files stay alone: one that holds a path of the build would
    # take the whole batch out of the cache in every other checkout.
    string(FIND "${path}" "${CMAKE_BINARY_DIR}/" below_build)
    if(NOT path MATCHES "\\.(cpp|cc|cxx)$" OR skip OR NOT below_checkout EQUAL 0 OR below_build EQUAL 0)
      continue()
    endif()
    list(APPEND batched "${path}")
  endforeach()
  halv_write_batches(${target} unity "${CMAKE_SOURCE_DIR}" "${batched}")
  if(halv_batch_files)
    # GCC takes a class of an anonymous namespace in an included file for one
    # that a header shares between translation units; each file of a batch is
    # included once, in one of them.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

# halv_batch_qml_cache(target)
# The Qt Quick compiler's byte code comes as one C++ file per QML document,
# each a table behind <QtQml/qqmlprivate.h>, whose parse is nearly all of the
# file's compile (three seconds in the sanitizer build): batches of eight
# parse it once. The files hold no path of the build, and a batch includes
# them by their path below the build folder, so it hits the cache in every
# checkout.
function(halv_batch_qml_cache target)
  halv_defer_batches(halv_write_qml_cache_batches ${target})
endfunction()

function(halv_write_qml_cache_batches target)
  get_target_property(sources ${target} SOURCES)
  set(batched "")
  foreach(source IN LISTS sources)
    if(source MATCHES "/\\.rcc/qmlcache/.*_(qml|js|mjs)\\.cpp$")
      list(APPEND batched "${source}")
    endif()
  endforeach()
  halv_write_batches(${target} qmlcache "${CMAKE_BINARY_DIR}" "${batched}")
  # Like the files they stand for, the batches need none of the target's
  # precompiled headers.
  if(halv_batch_files)
    set_source_files_properties(${halv_batch_files} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
endfunction()

# halv_write_batches(target kind base_dir paths)
# Replaces the files of PATHS in the target with batches of up to eight, each
# one generated translation unit that includes its files by their path below
# BASE_DIR; the batches' files are left in halv_batch_files.
function(halv_write_batches target kind base_dir paths)
  set(batch_sources "")
  set(batches "")
  set(batch_files "")
  foreach(path IN LISTS paths)
    list(APPEND batch_sources "${path}")
    list(LENGTH batch_sources count)
    if(count EQUAL 8)
      list(JOIN batch_sources "|" joined)
      list(APPEND batches "${joined}")
      set(batch_sources "")
    endif()
  endforeach()
  list(JOIN batch_sources "|" joined)
  list(APPEND batches "${joined}")
  set(index 0)
  foreach(joined IN LISTS batches)
    string(REPLACE "|" ";" batch "${joined}")
    list(LENGTH batch count)
    if(count LESS 2)
      continue()
    endif()
    set(content "// Generated by CMake: one translation unit for these sources of ${target}.\n")
    foreach(path IN LISTS batch)
      file(RELATIVE_PATH relative "${base_dir}" "${path}")
      string(APPEND content "#include \"${relative}\"\n")
      set_source_files_properties("${path}" PROPERTIES HEADER_FILE_ONLY ON)
    endforeach()
    # Written only when it changes, so that a configure compiles nothing again.
    set(batch_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_${kind}/${kind}_${index}.cpp")
    file(CONFIGURE OUTPUT "${batch_file}" CONTENT "${content}" @ONLY)
    target_sources(${target} PRIVATE "${batch_file}")
    list(APPEND batch_files "${batch_file}")
    math(EXPR index "${index} + 1")
  endforeach()
  if(index GREATER 0)
    target_include_directories(${target} PRIVATE ${base_dir})
  endif()
  set(halv_batch_files "${batch_files}" PARENT_SCOPE)
endfunction()

# halv_precompile_headers(target header ...)
# Precompiles the headers most of the target's files include, named one by
# one: an umbrella header (<QtWidgets>, <QtQuick>) makes a 300 MB header that
# every file then reads in, which costs each file more than parsing the few
# headers it needs. The sources Qt's tools generate from data (the QML
# compiler's byte code, resources) need none of those headers and compile
# without it; so does every file of a build without precompiled headers
# (-DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON).
function(halv_precompile_headers target)
  target_precompile_headers(${target} PRIVATE ${ARGN})
  # The QML compiler's sources are added with the module, after this call.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL halv_skip_pch_for_generated_data ${target})")
endfunction()

function(halv_skip_pch_for_generated_data target)
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    if(source MATCHES "/\\.rcc/|/qrc_[^/]*\\.cpp$")
      set_source_files_properties(${source} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()

# halv_add_test(NAME name SOURCES ... LIBS ... [GUI] [CASE_BY_CASE] [LABELS ...] [GUI_ENV VAR=value ...]
#               [ALLOW_SKIP pattern ...])
# Builds one GoogleTest binary and registers it with CTest. GUI tests get the
# offscreen Qt platform from CTest, never from the developer's shell.
#
# A program runs as one CTest test, all its cases in one process: starting a
# sanitizer build's program costs more than most of its cases, and starting it
# once per case was a quarter of the suite's processor time. ctest -R then
# picks programs; a case is picked by GTEST_FILTER in the environment. Cases
# that must each find the process as it starts (a library with process-wide
# state its tests set up afresh) say CASE_BY_CASE and run one per process.
# -DHALV_TEST_EACH_CASE=ON registers every program case by case, to see which
# case fails alone.
#
# Every entry runs through cmake/gtest_runner.py, which passes it only when
# GoogleTest reports each case it selected as run and passed: a case that
# ends the process early (even with status 0), a filter that selects nothing
# and a case that skips itself fail the entry, naming the case, and so does
# a case that hangs, ended by the runner before CTest's own limit. A case may
# skip itself only where ALLOW_SKIP names it (full names, * and ? as
# wildcards); an entry whose cases all skipped so is reported as skipped,
# which the runner tells CTest by its exit status alone
# (cmake/HalvGtestRunner.cmake).
function(halv_add_test)
  cmake_parse_arguments(T "GUI;CASE_BY_CASE" "NAME" "SOURCES;LIBS;LABELS;GUI_ENV;ALLOW_SKIP" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  halv_unity_build(${T_NAME})
  set(gui_environment "")
  if(T_GUI)
    set(gui_environment QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software ${T_GUI_ENV})
  endif()
  set(environment "HALV_TEST_BINARY_DIR=${CMAKE_BINARY_DIR}" ${gui_environment})
  if(CMAKE_CROSSCOMPILING)
    # Every start of an emulated program costs seconds: one test per binary.
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${environment}" TIMEOUT 300 LABELS "${T_LABELS}")
  elseif(T_CASE_BY_CASE OR HALV_TEST_EACH_CASE)
    halv_discover_each_case(${T_NAME} "${T_LABELS}" "${gui_environment}" "${T_ALLOW_SKIP}")
  else()
    halv_gtest_runner(runner 1200 "${T_ALLOW_SKIP}")
    halv_gtest_runner_verdict(verdict)
    add_test(NAME ${T_NAME} COMMAND ${runner} $<TARGET_FILE:${T_NAME}>)
    # A whole program on two loaded cores: far more time than its cases
    # need. Until CTest has timed them, whole programs start before the
    # single cases, so that a long one does not run alone at the end.
    set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${environment}" TIMEOUT 1200 COST 30
                         LABELS "${T_LABELS}" ${verdict})
  endif()
endfunction()

function(halv_discover_each_case target labels gui_environment allowed_skips)
  # The runner starts every case, and CTest's discovery lists them through
  # it; GUI tests are started through env, since gtest_discover_tests keeps
  # only one entry of an ENVIRONMENT list.
  halv_gtest_runner(runner 300 "${allowed_skips}")
  if(gui_environment)
    list(APPEND runner env ${gui_environment})
  endif()
  set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${runner}")
  halv_gtest_runner_verdict(verdict)
  set(props ENVIRONMENT "HALV_TEST_BINARY_DIR=${CMAKE_BINARY_DIR}" TIMEOUT 300 ${verdict})
  if(labels)
    list(APPEND props LABELS "${labels}")
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# halv_path_function(TARGET FUNCTION VALUE)
# Adds to TARGET a generated source that defines `const char* FUNCTION()`,
# returning VALUE: a path of this build (generator expressions allowed). ccache
# hashes the preprocessed text, in which such a path, in the source or in a
# -D flag, differs in every checkout: the file that holds it misses the cache
# in another one. The path stays in this file of one function, and the file
# that uses it declares the function and hits.
function(halv_path_function target function value)
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/halv_paths/${target}_${function}.cpp)
  file(GENERATE OUTPUT ${generated} CONTENT
    "// Generated by CMake: a path of this build.\nconst char* ${function}();\nconst char* ${function}()\n{\n    return \"${value}\";\n}\n")
  target_sources(${target} PRIVATE ${generated})
endfunction()
