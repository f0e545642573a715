#include <cstdio>
#include <string>

#include "platform/diagnostics.hpp"

namespace platform {

void write_diagnostic_line(std::string_view text) {
    std::string line(text);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace platform
