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
