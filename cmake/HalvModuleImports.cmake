# cmake -DMODULE=<file> -DNM=<nm> -DOUTPUT=<file> -P HalvModuleImports.cmake
# Writes the linker's dynamic list of the symbols MODULE takes from the
# program that loads it: what the module needs and none of the libraries it
# links defines. The program exports just these of its own. Written only
# when it changes, so that the program is linked again only when the module
# needs another symbol.
#
# The libraries define some hundred thousand symbols (Qt's among them): the
# two lists are compared in awk, through a table of the defined names, and
# not by searching the whole text of the defined ones for every name the
# module needs, which took seconds of every build.

# What the libraries the module links define, as the loader finds them.
execute_process(COMMAND ldd ${MODULE} OUTPUT_VARIABLE libraries RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "ldd cannot read ${MODULE}")
endif()
string(REGEX MATCHALL "=> /[^ ]+" libraries "${libraries}")
list(TRANSFORM libraries REPLACE "^=> " "")

# The defined names go through a file, the module's listing through a pipe:
# awk reads the first whole before it reads the second.
set(defined ${OUTPUT}.defined)
execute_process(COMMAND ${NM} -D --defined-only --format=posix ${libraries}
                OUTPUT_FILE ${defined} RESULT_VARIABLE failed)
if(failed)
  file(REMOVE ${defined})
  message(FATAL_ERROR "${NM} cannot read the libraries of ${MODULE}")
endif()

# "name U" is the module's to take from the program unless a library defines
# it; "name@VERSION U" comes from a library, and so does a weak reference
# ("w") the module can do without.
execute_process(
  COMMAND ${NM} -D --undefined-only --format=posix ${MODULE}
  COMMAND awk [[
    FILENAME == ARGV[1] { name = $1; sub(/@.*/, "", name); defined[name] = 1; next }
    $2 == "U" && $1 !~ /@/ && !($1 in defined) { print "  " $1 ";" }
  ]] ${defined} -
  OUTPUT_VARIABLE names RESULTS_VARIABLE statuses)
file(REMOVE ${defined})
list(GET statuses 0 listed)
list(GET statuses 1 compared)
if(listed)
  message(FATAL_ERROR "${NM} cannot read ${MODULE}")
elseif(compared)
  message(FATAL_ERROR "awk could not compare what ${MODULE} needs with what its libraries define")
endif()
file(CONFIGURE OUTPUT ${OUTPUT} CONTENT "{\n${names}};\n" @ONLY)
