# The one switch between the two builds: the target system, as the toolchain says. Linux builds
# the GTK backend; Windows (a cross build with mingw-w64) builds the Win32 backend.
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
    set(ORVANE_WINDOWS ON)
    set(ORVANE_TARGET_OS windows)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(ORVANE_WINDOWS OFF)
    set(ORVANE_TARGET_OS linux)
else()
    message(FATAL_ERROR "Orvane Desktop builds for Linux or Windows, not for ${CMAKE_SYSTEM_NAME}")
endif()

# Sources of one folder for the target system: every *.cpp in it, less the files named for the
# other system (*_windows.cpp only on Windows; *_linux.cpp and *_posix.cpp only on Linux).
function(orvane_os_sources out_var dir)
    file(GLOB files CONFIGURE_DEPENDS ${dir}/*.cpp)
    if(ORVANE_WINDOWS)
        list(FILTER files EXCLUDE REGEX "_(linux|posix)\\.cpp$")
    else()
        list(FILTER files EXCLUDE REGEX "_windows\\.cpp$")
    endif()
    set(${out_var} ${files} PARENT_SCOPE)
endfunction()

# Our code builds without warnings; our presets and CI make them errors (ORVANE_WERROR), a
# packager's plain build with another compiler or build type only shows them. Third-party code
# gets its own flags.
option(ORVANE_WERROR "Treat warnings as errors" OFF)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    set(ORVANE_WARNINGS -Wall -Wextra -Wpedantic -Wconversion -Wshadow)
    if(ORVANE_WERROR)
        list(APPEND ORVANE_WARNINGS -Werror)
    endif()
elseif(MSVC)
    set(ORVANE_WARNINGS /W4 /permissive-)
    if(ORVANE_WERROR)
        list(APPEND ORVANE_WARNINGS /WX)
    endif()
endif()

if(ORVANE_WINDOWS)
    # Windows 10 APIs (per-monitor DPI), the wide-character API only, and no min/max macros.
    add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)
endif()
