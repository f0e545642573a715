# The Linux program: the shell with the loader, which brings in the GTK backend module when the
# user interface starts.
add_executable(orvane-desktop src/main.cpp)
target_link_libraries(orvane-desktop PRIVATE orvane_shell platform_loader)
set_target_properties(orvane-desktop PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(orvane-desktop platform_gtk_module)
include(cmake/package_linux.cmake)
