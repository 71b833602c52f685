# The desktop's place on the system: the menu entry, the icon in the
# hicolor theme (SVG, and a 48×48 PNG drawn from it by the build), the
# AppStream metainfo and the MIME type of a bundle's manifest (.wsy).
find_program(VARTU_RSVG_CONVERT rsvg-convert REQUIRED)
set(VARTU_ID org.vartu.Vartu)
set(VARTU_ICON_PNG ${CMAKE_BINARY_DIR}/docs/${VARTU_ID}.png)
add_custom_command(OUTPUT ${VARTU_ICON_PNG}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/docs
  COMMAND ${VARTU_RSVG_CONVERT} -w 48 -h 48 ${PROJECT_SOURCE_DIR}/data/${VARTU_ID}.svg -o ${VARTU_ICON_PNG}
  DEPENDS ${PROJECT_SOURCE_DIR}/data/${VARTU_ID}.svg VERBATIM)
add_custom_target(vartu-icon ALL DEPENDS ${VARTU_ICON_PNG})
install(FILES data/${VARTU_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT Runtime)
install(FILES data/${VARTU_ID}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        COMPONENT Runtime)
install(FILES ${VARTU_ICON_PNG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps COMPONENT Runtime)
install(FILES data/${VARTU_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT Runtime)
install(FILES data/${VARTU_ID}.mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME ${VARTU_ID}.xml COMPONENT Runtime)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Runtime)
install(DIRECTORY examples/host DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vartu-dev/examples COMPONENT Development)
install(FILES data/vartu.conf DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT Runtime)
