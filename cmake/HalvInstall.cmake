# Install rules, by component, as the Debian packages split them:
#   client     the program, its QML view module, its data files, desktop
#              entry, icons, metainfo, manual page and the clipboard channel
#              plug-in
#   event      the event log library (its SONAME'd file)
#   event_dev  its headers, the link-time name, a CMake package and a .pc file
#   standin    the stand-in session library and the stand-in hosts, in a
#              folder of their own, never on the loader's path: a program
#              finds them only when told to (LD_LIBRARY_PATH)
# Nothing installed names the build folder: the program finds its data
# relative to itself (<prefix>/bin/../share/vorix_client/).

set(HALV_VCHAN_PLUGIN_DIR "${CMAKE_INSTALL_LIBDIR}/vorix/vchan_plugins" CACHE STRING
    "Where channel plug-ins are installed for the session library to load (relative to the prefix)")
set(HALV_STANDIN_DIR "${CMAKE_INSTALL_LIBDIR}/vorix-session-standin" CACHE STRING
    "Where the stand-in session library and hosts are installed (relative to the prefix)")
set(HALV_DATA_DIR "${CMAKE_INSTALL_DATADIR}/vorix_client")

if(TARGET vorix_client)
  install(TARGETS vorix_client RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT client)
  install(DIRECTORY ${HALV_LOCALIZATION_DIR}/ DESTINATION ${HALV_DATA_DIR}/localization COMPONENT client
          FILES_MATCHING PATTERN "*.qm")
  include(${CMAKE_SOURCE_DIR}/client/desktop/desktop.cmake)
endif()

# The QML and test views, which the program loads from its own library
# folder.
foreach(view_module vorix_view_qml vorix_view_test)
  if(TARGET ${view_module})
    install(TARGETS ${view_module} LIBRARY DESTINATION ${HALV_PRIVATE_LIB_DIR} COMPONENT client)
  endif()
endforeach()

if(TARGET vorix_vchan_clipboard)
  install(TARGETS vorix_vchan_clipboard LIBRARY DESTINATION ${HALV_VCHAN_PLUGIN_DIR} COMPONENT client)
endif()

if(TARGET halv_event)
  include(CMakePackageConfigHelpers)
  install(TARGETS halv_event EXPORT HalvEventTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT event NAMELINK_COMPONENT event_dev)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/common/event/include/
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/halv_event COMPONENT event_dev FILES_MATCHING PATTERN "*.h")
  set(halv_event_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/HalvEvent)
  install(EXPORT HalvEventTargets NAMESPACE Halv:: DESTINATION ${halv_event_cmake_dir} COMPONENT event_dev)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/HalvEventConfig.cmake
       "include(\${CMAKE_CURRENT_LIST_DIR}/HalvEventTargets.cmake)\n")
  get_target_property(halv_event_version halv_event VERSION)
  write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/HalvEventConfigVersion.cmake
    VERSION ${halv_event_version} COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/HalvEventConfig.cmake
                ${CMAKE_CURRENT_BINARY_DIR}/HalvEventConfigVersion.cmake
          DESTINATION ${halv_event_cmake_dir} COMPONENT event_dev)
  configure_file(${CMAKE_SOURCE_DIR}/common/event/halv_event.pc.in ${CMAKE_CURRENT_BINARY_DIR}/halv_event.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/halv_event.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT event_dev)
endif()

foreach(standin vorix_session vorix_standin_host vchan_host_relay)
  if(TARGET ${standin})
    install(TARGETS ${standin} LIBRARY DESTINATION ${HALV_STANDIN_DIR} RUNTIME DESTINATION ${HALV_STANDIN_DIR}
            COMPONENT standin)
  endif()
endforeach()

# Every file installed above is built with the build tree's library folders
# as its RUNPATH, and installed without one. Left to CMake, a RUNPATH that
# the install rewrites ends in an empty entry (a separator CMake adds so that
# the rewrite has room), which the loader reads as the current folder,
# searched before the system's: a library planted in the folder a program is
# started from would run before main. So these files are built with their
# install-time RUNPATH, which names the build tree's shared-library folders,
# all absolute, and the install removes it.
function(_halv_shared_library_folders dir out_var)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  set(folders "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "SHARED_LIBRARY")
      list(APPEND folders "$<TARGET_FILE_DIR:${target}>")
    endif()
  endforeach()
  foreach(sub IN LISTS subdirs)
    _halv_shared_library_folders(${sub} sub_folders)
    list(APPEND folders ${sub_folders})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  set(${out_var} "${folders}" PARENT_SCOPE)
endfunction()

_halv_shared_library_folders(${CMAKE_SOURCE_DIR} halv_build_library_folders)
foreach(installed IN ITEMS
    "vorix_client|${CMAKE_INSTALL_BINDIR}|client" "vorix_view_qml|${HALV_PRIVATE_LIB_DIR}|client"
    "vorix_view_test|${HALV_PRIVATE_LIB_DIR}|client" "vorix_vchan_clipboard|${HALV_VCHAN_PLUGIN_DIR}|client"
    "halv_event|${CMAKE_INSTALL_LIBDIR}|event" "vorix_session|${HALV_STANDIN_DIR}|standin"
    "vorix_standin_host|${HALV_STANDIN_DIR}|standin" "vchan_host_relay|${HALV_STANDIN_DIR}|standin")
  string(REPLACE "|" ";" installed "${installed}")
  list(GET installed 0 target)
  list(GET installed 1 destination)
  list(GET installed 2 component)
  if(TARGET ${target})
    set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON
                          INSTALL_RPATH "${halv_build_library_folders}")
    # Where the install of a component left the file out, there is none.
    set(file "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/$<TARGET_FILE_NAME:${target}>")
    install(CODE "if(EXISTS \"${file}\")\n  file(RPATH_REMOVE FILE \"${file}\")\nendif()" COMPONENT ${component})
  endif()
endforeach()
