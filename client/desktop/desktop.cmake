# The program's place on a desktop: its menu entry, icons in the hicolor
# theme (the drawing, and the usual sizes rendered from it at build time),
# AppStream metainfo and the manual page.
set(halv_desktop_dir ${CMAKE_SOURCE_DIR}/client/desktop)
set(halv_app_id com.halvane.VorixClient)

install(FILES ${halv_desktop_dir}/${halv_app_id}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT client)
install(FILES ${halv_desktop_dir}/${halv_app_id}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT client)
install(FILES ${halv_desktop_dir}/vorix_client.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT client)
install(FILES ${halv_desktop_dir}/${halv_app_id}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT client)

find_program(HALV_RSVG_CONVERT rsvg-convert)
if(HALV_RSVG_CONVERT)
  set(halv_icon_pngs)
  foreach(size 16 22 24 32 48 64 128 256)
    set(png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/${halv_app_id}.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${HALV_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${halv_desktop_dir}/${halv_app_id}.svg
      DEPENDS ${halv_desktop_dir}/${halv_app_id}.svg
      COMMENT "Rendering the ${size}x${size} icon" VERBATIM)
    list(APPEND halv_icon_pngs ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps COMPONENT client)
  endforeach()
  add_custom_target(vorix_client_icons ALL DEPENDS ${halv_icon_pngs})
else()
  message(WARNING "rsvg-convert not found (package librsvg2-bin): only the scalable icon is installed")
endif()
