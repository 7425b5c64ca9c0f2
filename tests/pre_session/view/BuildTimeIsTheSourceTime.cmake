# The About panel's build time is the time of the sources: the same for every
# configure of one checkout (so a second configure rebuilds nothing), and the
# one SOURCE_DATE_EPOCH names when it is set.
#   cmake -DSOURCE_TIME_MODULE=... -P BuildTimeIsTheSourceTime.cmake
include("${SOURCE_TIME_MODULE}")

set(ENV{SOURCE_DATE_EPOCH} "86400")
halv_source_time(named)
if(NOT named STREQUAL "1970-01-02 00:00:00 UTC")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH 86400 gave \"${named}\"")
endif()

unset(ENV{SOURCE_DATE_EPOCH})
halv_source_time(stamp)
get_filename_component(checkout "${SOURCE_TIME_MODULE}/../.." ABSOLUTE)
execute_process(COMMAND git log -1 "--format=%cd" "--date=format-local:%Y-%m-%d %H:%M:%S UTC"
                WORKING_DIRECTORY "${checkout}" OUTPUT_VARIABLE committed OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "git could not name the last commit's time")
endif()
if(NOT stamp STREQUAL committed)
  message(FATAL_ERROR "The build time \"${stamp}\" is not the last commit's \"${committed}\"")
endif()
