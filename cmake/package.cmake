# A Debian package of the installed tree: cpack -G DEB in a build folder
# configured with -DCMAKE_INSTALL_PREFIX=/usr (tools/package).
set(CPACK_PACKAGE_NAME camscript)
set(CPACK_PACKAGE_VENDOR "camscript")
set(CPACK_PACKAGE_CONTACT "camscript maintainers <camscript@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "touch-screen helpers for camera shell scripts")
set(CPACK_PACKAGE_DESCRIPTION
    "Small EFL programs that a camera's shell scripts start: lensrail, a bar that
stores and recalls focus lens positions through the camera's device tool; askline,
askyes, flashnote, askpick and waitbar, dialogs that answer through their exit
status and standard output.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
