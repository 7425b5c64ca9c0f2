# Runs lupdate over a copy of the client's catalogue: the copy must come back
# unchanged (no text added or dropped), and no entry may be unfinished.
#   cmake -DLUPDATE=... -DCATALOGUE=... -DSOURCES="a;b" -DWORK=... -P CatalogueIsCurrent.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
get_filename_component(name "${CATALOGUE}" NAME)
set(copy "${WORK}/${name}")
file(COPY "${CATALOGUE}" DESTINATION "${WORK}")
execute_process(COMMAND "${LUPDATE}" -silent -locations none -no-obsolete ${SOURCES} -ts "${copy}"
                RESULT_VARIABLE status ERROR_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "lupdate failed: ${status}")
endif()
file(READ "${CATALOGUE}" before)
file(READ "${copy}" after)
if(NOT before STREQUAL after)
  execute_process(COMMAND diff -u "${CATALOGUE}" "${copy}")
  message(FATAL_ERROR "The catalogue is not current: run 'ninja vorix_lupdate' and translate the new texts.")
endif()
string(FIND "${before}" "type=\"unfinished\"" unfinished)
if(NOT unfinished EQUAL -1)
  message(FATAL_ERROR "The catalogue has unfinished entries.")
endif()
