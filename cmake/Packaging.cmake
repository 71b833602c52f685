# The Debian packages (scripts/package.sh runs `cpack -G DEB`): vartu, the
# program, its libraries and the module, and vartu-dev, the host SDK. What
# the files need is worked out from the binaries by dpkg-shlibdeps; a
# Recommends is a package without which a feature degrades and says so.
set(CPACK_PACKAGE_NAME vartu)
set(CPACK_PACKAGE_VENDOR "Vartu developers")
set(CPACK_PACKAGE_CONTACT "Vartu developers <vartu@vartu.example>")
# The first line of a description is its synopsis.
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "maintenance reports: the reports module, batch program and desktop
The reports module of a maintenance-management application, with its
reference host: every report runs in batch from the command line (vartu run)
or from the desktop application (vartu desk), over an SQLite database or a
PostgreSQL server, to the preview, a printer, a print file, an export file or
page pictures, which can also be mailed.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY "=")
# The platform plugins of Qt (offscreen for batch runs, xcb on a desktop)
# are loaded at run time, so no binary names them; the fonts are those the
# reports are laid out in.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-liberation")
# Without them: Qt's own dialogs speak English; the desktop shows texts
# without icons; "Imprimir…" lists no printers (CUPS's lp).
set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS "qt6-translations-l10n, adwaita-icon-theme, cups-client")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The libraries are registered with ld.so by dpkg's trigger.
file(WRITE ${CMAKE_BINARY_DIR}/package-control/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/package-control/triggers)
set(CPACK_COMPONENTS_ALL Runtime Development)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME vartu)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME vartu-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "vartu (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "maintenance reports: the SDK for a host of the reports module
The C interface of the Vartu reports module: the header vartu/vartu.h (the
module's entry table and help, and the reference host's C library), a
pkg-config file, a CMake package (find_package(Vartu)) and an example host
in C that loads the installed module with dlopen.")
include(CPack)

# Debian's copyright file and the changelog of a native package in each
# package's doc folder.
install(FILES data/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Runtime)
install(FILES data/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vartu-dev COMPONENT Development)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/docs/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/docs
  COMMAND sh -c "gzip -9n < ${PROJECT_SOURCE_DIR}/data/changelog > ${CMAKE_BINARY_DIR}/docs/changelog.gz"
  DEPENDS ${PROJECT_SOURCE_DIR}/data/changelog VERBATIM)
add_custom_target(vartu-changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/docs/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/docs/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT Runtime)
install(FILES ${CMAKE_BINARY_DIR}/docs/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vartu-dev
        COMPONENT Development)
