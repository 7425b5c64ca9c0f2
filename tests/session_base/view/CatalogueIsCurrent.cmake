# Runs lupdate over a copy of the client's catalogue: the copy must come back
# unchanged (no text added or dropped), and no entry may be unfinished.
# The sign-in controller looks its texts up by hand (Interaction::translate and
# its status lines): each of those must be in the catalogue as well. So must
# every sentence of the broker clients (a capital letter first, a full stop
# last, not in a log line): the controller shows them as the messages of the
# clients' results and looks each message up as it does. Their protocol
# diagnostics ("could not find result tag") stay as the log has them.
#   cmake -DLUPDATE=... -DCATALOGUE=... -DSOURCES="a;b" -DCONTROLLER=... -DBROKERS="c;d" -DWORK=...
#         -P CatalogueIsCurrent.cmake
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

# The text as the catalogue writes it in a <source> element.
function(catalogue_form text out)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  string(REPLACE "'" "&apos;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

if(BROKERS)
  set(sources "")
  foreach(folder IN LISTS BROKERS)
    file(GLOB_RECURSE found "${folder}/*.cpp" "${folder}/*.h")
    list(APPEND sources ${found})
  endforeach()
  set(missing "")
  foreach(source IN LISTS sources)
    # A line with a semicolon comes as several pieces; each piece still holds
    # the call its texts belong to.
    file(STRINGS "${source}" pieces REGEX "\"[A-Z][^\"%]* [^\"%]*[a-z]\\.\"")
    foreach(piece IN LISTS pieces)
      if(piece MATCHES "^[ \t]*//" OR piece MATCHES "[Ll][Oo][Gg][_A-Za-z]*\\(" OR piece MATCHES "cerr")
        continue()
      endif()
      string(REGEX MATCHALL "\"[A-Z][^\"%]* [^\"%]*[a-z]\\.\"" literals "${piece}")
      foreach(literal IN LISTS literals)
        string(REGEX REPLACE "^\"(.*)\"$" "\\1" text "${literal}")
        catalogue_form("${text}" text)
        string(FIND "${before}" "<source>${text}</source>" found)
        if(found EQUAL -1)
          get_filename_component(where "${source}" NAME)
          list(APPEND missing "${text} (${where})")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(missing)
    list(REMOVE_DUPLICATES missing)
    list(JOIN missing "\n  " shown)
    message(FATAL_ERROR "Sentences the broker clients show are not in the catalogue (list them with the "
                        "controller's texts and translate them):\n  ${shown}")
  endif()
endif()

if(CONTROLLER)
  file(GLOB controller_sources "${CONTROLLER}/*.cpp" "${CONTROLLER}/*.h")
  set(missing "")
  foreach(source IN LISTS controller_sources)
    file(READ "${source}" code)
    # A call may wrap its text onto the next line.
    string(REGEX MATCHALL "(translate|set_status)\\([ \n]*\"[^\"]*\"\\)" calls "${code}")
    foreach(call IN LISTS calls)
      string(REGEX REPLACE "^[a-z_]+\\([ \n]*\"([^\"]*)\"\\)$" "\\1" text "${call}")
      string(REPLACE "&" "&amp;" text "${text}")
      string(REPLACE "<" "&lt;" text "${text}")
      string(REPLACE ">" "&gt;" text "${text}")
      string(FIND "${before}" "<source>${text}</source>" found)
      if(found EQUAL -1)
        list(APPEND missing "${text}")
      endif()
    endforeach()
  endforeach()
  if(missing)
    list(JOIN missing "\n  " shown)
    message(FATAL_ERROR "Texts the sign-in controller shows are not in the catalogue:\n  ${shown}")
  endif()
endif()
