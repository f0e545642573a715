# The Debian package: `cpack` in the build folder (after the build) writes
# ${PROJECT_NAME}_<version>_<arch>.deb. The program and its user-interface module live together
# in /usr/lib/${PROJECT_NAME}/ (the program finds the module beside its own file), with a link
# in /usr/bin, the desktop entry, the AppStream metadata, the icons in the hicolor theme and a
# manual page. (CPack adds an ldconfig call for the module, which is harmless.)
include(cmake/product_identity.cmake)

# The date of this version's release: changed together with the project's version.
set(ORVANE_RELEASE_DATE 2026-12-17)
set(ORVANE_RELEASE_DATE_RFC2822 "Thu, 17 Dec 2026 00:00:00 +0000")

set(ORVANE_PRODUCT_NAME ${orvane_product_name})
set(ORVANE_IDENTIFIER ${orvane_identifier})
set(ORVANE_PUBLISHER_NAME ${orvane_publisher})
set(ORVANE_SUMMARY "Voice chat with push-to-talk, in a window of its own")
set(ORVANE_HOMEPAGE "https://app.orvane.app")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${orvane_publisher} <${orvane_publisher_mail}>")

set(orvane_package_dir ${CMAKE_BINARY_DIR}/package)
set(orvane_install_dir lib/${PROJECT_NAME})
configure_file(packaging/linux/desktop-entry.in ${orvane_package_dir}/${orvane_identifier}.desktop @ONLY)
configure_file(packaging/linux/metainfo.xml.in ${orvane_package_dir}/${orvane_identifier}.metainfo.xml @ONLY)
configure_file(packaging/linux/changelog.in ${orvane_package_dir}/changelog @ONLY)
file(CREATE_LINK ../${orvane_install_dir}/${PROJECT_NAME} ${orvane_package_dir}/${PROJECT_NAME} SYMBOLIC)

add_custom_command(
    OUTPUT ${orvane_package_dir}/changelog.gz ${orvane_package_dir}/${PROJECT_NAME}.1.gz
    COMMAND gzip -n -9 -c ${orvane_package_dir}/changelog > ${orvane_package_dir}/changelog.gz
    COMMAND gzip -n -9 -c ${PROJECT_SOURCE_DIR}/packaging/linux/${PROJECT_NAME}.1
        > ${orvane_package_dir}/${PROJECT_NAME}.1.gz
    DEPENDS ${orvane_package_dir}/changelog packaging/linux/${PROJECT_NAME}.1
    VERBATIM)
add_custom_command(
    OUTPUT ${orvane_package_dir}/hicolor/scalable/apps/${orvane_identifier}.svg
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/packaging/linux/hicolor_icons.py
        ${PROJECT_SOURCE_DIR}/icons/icon.ico ${PROJECT_SOURCE_DIR}/icons/128x128.png
        ${PROJECT_SOURCE_DIR}/icons/orvane.svg ${orvane_identifier} ${orvane_package_dir}/hicolor
    DEPENDS packaging/linux/hicolor_icons.py icons/icon.ico icons/128x128.png icons/orvane.svg
    COMMENT "Laying out the hicolor icons"
    VERBATIM)
add_custom_target(package_files ALL DEPENDS
    ${orvane_package_dir}/changelog.gz
    ${orvane_package_dir}/${PROJECT_NAME}.1.gz
    ${orvane_package_dir}/hicolor/scalable/apps/${orvane_identifier}.svg)

install(TARGETS orvane-desktop RUNTIME DESTINATION ${orvane_install_dir})
install(TARGETS platform_gtk_module LIBRARY DESTINATION ${orvane_install_dir})
install(FILES ${orvane_package_dir}/${PROJECT_NAME} DESTINATION bin)
install(FILES ${orvane_package_dir}/${PROJECT_NAME}.1.gz DESTINATION share/man/man1)
install(FILES ${orvane_package_dir}/${orvane_identifier}.desktop DESTINATION share/applications)
install(FILES ${orvane_package_dir}/${orvane_identifier}.metainfo.xml DESTINATION share/metainfo)
install(DIRECTORY ${orvane_package_dir}/hicolor DESTINATION share/icons)
install(FILES packaging/linux/copyright ${orvane_package_dir}/changelog.gz
        DESTINATION share/doc/${PROJECT_NAME})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${ORVANE_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${ORVANE_SUMMARY}")
# The long description, one line of the control file per line; CPack puts the summary first.
string(JOIN "\n" CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "${orvane_product_name} brings the ${orvane_product_name} voice app to the desktop in a window"
    "of its own, with a tray icon to show, hide and mute it, push-to-talk on"
    "Alt+Shift+P that works while other programs have the focus, and an"
    "optional start with the session.")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
include(CPack)
