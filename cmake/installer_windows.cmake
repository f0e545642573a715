# The per-user installer (packaging/windows/orvane.nsi), made with NSIS from a stripped copy of
# the program: ${CMAKE_BINARY_DIR}/orvane-desktop-setup-<version>.exe, part of every build. The
# names and the version come from the configuration and the project, as for the program's own
# resources (cmake/product_identity.cmake).
find_program(ORVANE_MAKENSIS makensis REQUIRED)

include(cmake/product_identity.cmake)

set(ORVANE_INSTALLER ${CMAKE_BINARY_DIR}/${PROJECT_NAME}-setup-${PROJECT_VERSION}.exe)
set(orvane_installer_dir ${CMAKE_BINARY_DIR}/installer)
set(orvane_stripped ${orvane_installer_dir}/$<TARGET_FILE_NAME:orvane-desktop>)
add_custom_command(
    OUTPUT ${ORVANE_INSTALLER}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${orvane_installer_dir}
    COMMAND ${CMAKE_STRIP} -o ${orvane_stripped} $<TARGET_FILE:orvane-desktop>
    COMMAND ${ORVANE_MAKENSIS} -V2 -WX
        -DPRODUCT=${orvane_product_name}
        -DIDENTIFIER=${orvane_identifier}
        -DPUBLISHER=${orvane_publisher}
        -DVERSION=${PROJECT_VERSION}
        -DVERSION_QUAD=${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0
        -DEXE=$<TARGET_FILE_NAME:orvane-desktop>
        -DPROGRAM=${orvane_stripped}
        -DICON=${PROJECT_SOURCE_DIR}/icons/icon.ico
        -DOUTFILE=${ORVANE_INSTALLER}
        ${PROJECT_SOURCE_DIR}/packaging/windows/orvane.nsi
    DEPENDS orvane-desktop packaging/windows/orvane.nsi icons/icon.ico
    COMMENT "Making the installer ${PROJECT_NAME}-setup-${PROJECT_VERSION}.exe"
    VERBATIM)
add_custom_target(installer ALL DEPENDS ${ORVANE_INSTALLER})
