#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "platform/diagnostics.hpp"

namespace platform {

void write_diagnostic_line(std::string_view text) {
    std::string line(text);
    line += '\n';
    // Through the C runtime's stream, so a redirection of it is followed; in binary mode, as its
    // text mode would turn the line feed into CR LF. Without a standard error (a windowed
    // program started from the desktop) the write simply goes nowhere.
    _setmode(_fileno(stderr), _O_BINARY);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace platform
