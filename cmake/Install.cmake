# Installing as a desktop program (`cmake --install build --prefix P`):
#   P/lib/quillomark/          the program with the files it looks for beside
#                              itself: Back/, Examples/, the help guide
#   P/bin/quillomark           a symbolic link to it (the program finds its
#                              folder through the link)
#   P/share/applications/      the desktop entry, P/share/metainfo/ its
#   P/share/mime/packages/     AppStream description, the document type,
#   P/share/icons/hicolor/     the program's and the documents' icons
# and the Debian package of the same files (tools/package).
set(QM_PROGRAM_DIR lib/quillomark)
set(QM_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH})

set(dist ${CMAKE_BINARY_DIR}/dist)
configure_file(dist/quillomark.desktop.in ${dist}/${QM_APP_ID}.desktop @ONLY)
configure_file(dist/quillomark.metainfo.xml.in ${dist}/${QM_APP_ID}.metainfo.xml @ONLY)
configure_file(dist/quillomark-mime.xml.in ${dist}/quillomark.xml @ONLY)
file(CREATE_LINK ../${QM_PROGRAM_DIR}/quillomark ${dist}/quillomark SYMBOLIC)

install(TARGETS quillomark RUNTIME DESTINATION ${QM_PROGRAM_DIR})
install(DIRECTORY ${CMAKE_BINARY_DIR}/Back ${CMAKE_BINARY_DIR}/Examples ${CMAKE_BINARY_DIR}/Resources
        DESTINATION ${QM_PROGRAM_DIR} PATTERN ".generated*" EXCLUDE)
install(FILES ${CMAKE_BINARY_DIR}/Quillomark-aide.html DESTINATION ${QM_PROGRAM_DIR})
install(FILES ${dist}/quillomark DESTINATION bin)
install(FILES ${dist}/${QM_APP_ID}.desktop DESTINATION share/applications)
install(FILES ${dist}/${QM_APP_ID}.metainfo.xml DESTINATION share/metainfo)
install(FILES ${dist}/quillomark.xml DESTINATION share/mime/packages)
install(DIRECTORY ${QM_ICONS_DIR} DESTINATION share/icons)

# The Debian package: its dependencies are read from the program by
# dpkg-shlibdeps; the toolkit's display plugins are loaded at run time, so
# they are named. The desktop's databases (menu entries, document types,
# icon caches) are refreshed by the triggers of their own packages: a
# system without the menu database's tools (a bare one) is offered them.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillomark)
set(CPACK_PACKAGE_VERSION ${QM_VERSION})
set(CPACK_PACKAGE_VENDOR Quillomark)
set(CPACK_PACKAGE_CONTACT "Quillomark <contact@quillomark.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "éditeur de bannières web animées")
set(CPACK_PACKAGE_DESCRIPTION
    "Crée des bannières web animées (textes, fond, bordure, animation), les\nenregistre en documents qmkf et les exporte en GIF animé optimisé.\nInterface en français.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.quillomark.example/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "fonts-dejavu-core, fonts-liberation, qt6-translations-l10n, xdg-utils, desktop-file-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
