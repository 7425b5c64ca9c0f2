# Modules the program loads at run time (dlopen) find the program's own code
# in the program, which exports its symbols: a second copy inside a module
# would hold state of its own (registries, meta-objects) beside the
# program's. A library that a module's code needs from the program is linked
# through halv_program_provides: every target links it as usual, except a
# target marked HALV_PROGRAM_MODULE, which leaves its symbols to the
# program.
#
#   halv_program_provides(<out-var> <library>...)
#     sets <out-var> to the libraries, each wrapped so that a module drops it
#
#   halv_add_program_module(<target> <program> <library>...)
#     a module of <program> made of <library> (its registration, linked in
#     whole): written beside the program, which exports the symbols the
#     module takes from it, and only those (exporting all of them made each
#     start of the program touch some 1.1 MiB more of its symbol tables)

function(halv_program_provides out_var)
  set(wrapped "")
  foreach(library IN LISTS ARGN)
    list(APPEND wrapped "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:HALV_PROGRAM_MODULE>>>:${library}>")
  endforeach()
  set(${out_var} "${wrapped}" PARENT_SCOPE)
endfunction()

function(halv_add_program_module target program)
  add_library(${target} MODULE)
  target_link_libraries(${target} PRIVATE ${ARGN})
  get_target_property(program_folder ${program} BINARY_DIR)
  set_target_properties(${target} PROPERTIES
    HALV_PROGRAM_MODULE ON
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${program_folder})
  set(imports ${CMAKE_CURRENT_BINARY_DIR}/${target}.imports)
  add_custom_command(OUTPUT ${imports}
    COMMAND ${CMAKE_COMMAND} -DMODULE=$<TARGET_FILE:${target}> -DNM=${CMAKE_NM} -DOUTPUT=${imports}
            -P ${PROJECT_SOURCE_DIR}/cmake/HalvModuleImports.cmake
    DEPENDS ${target} ${PROJECT_SOURCE_DIR}/cmake/HalvModuleImports.cmake
    COMMENT "Listing what ${target} takes from ${program}"
    VERBATIM)
  add_custom_target(${target}_imports DEPENDS ${imports})
  # Whoever builds the program gets a program that can load its module.
  add_dependencies(${program} ${target}_imports)
  target_link_options(${program} PRIVATE "LINKER:--dynamic-list=${imports}")
  set_property(TARGET ${program} APPEND PROPERTY LINK_DEPENDS ${imports})
endfunction()
