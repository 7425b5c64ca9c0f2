# cmake -DMODULE=<file> -DNM=<nm> -DOUTPUT=<file> -P HalvModuleImports.cmake
# Writes the linker's dynamic list of the symbols MODULE takes from the
# program that loads it: what the module needs and none of the libraries it
# links defines. The program exports just these of its own. Written only
# when it changes, so that the program is linked again only when the module
# needs another symbol.
execute_process(COMMAND ${NM} -D --undefined-only --format=posix ${MODULE}
                OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} cannot read ${MODULE}")
endif()
# What the libraries the module links define, as the loader finds them.
execute_process(COMMAND ldd ${MODULE} OUTPUT_VARIABLE libraries RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "ldd cannot read ${MODULE}")
endif()
string(REGEX MATCHALL "=> /[^ ]+" libraries "${libraries}")
set(defined "\n")
foreach(library IN LISTS libraries)
  string(SUBSTRING "${library}" 3 -1 library)
  execute_process(COMMAND ${NM} -D --defined-only --format=posix ${library} OUTPUT_VARIABLE symbols)
  string(APPEND defined "${symbols}")
endforeach()
string(REGEX REPLACE "@[^ ]*" "" defined "${defined}")

string(REGEX REPLACE "\n$" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(content "{\n")
foreach(line IN LISTS lines)
  # "name U"; "name@VERSION U" comes from a library, and so does a weak
  # reference ("w") the module can do without.
  if(line MATCHES "^([^ @]+) U")
    string(FIND "${defined}" "\n${CMAKE_MATCH_1} " found)
    if(found EQUAL -1)
      string(APPEND content "  ${CMAKE_MATCH_1};\n")
    endif()
  endif()
endforeach()
string(APPEND content "};\n")
file(CONFIGURE OUTPUT ${OUTPUT} CONTENT "${content}" @ONLY)
