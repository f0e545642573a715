#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>

#include "handoff_message.hpp"

namespace platform::ext {
namespace {

// /proc/self/cmdline holds the arguments as the kernel keeps them, each closed by a NUL.
std::vector<std::string> current_args() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string raw{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::vector<std::string> args;
    std::size_t start = 0;
    while (start < raw.size()) {
        std::size_t end = raw.find('\0', start);
        if (end == std::string::npos) end = raw.size();
        args.push_back(raw.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

std::string current_dir() {
    std::string buffer(256, '\0');
    while (true) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
            buffer.resize(buffer.find('\0'));
            return buffer;
        }
        // A directory that was removed or cannot be named is simply not told.
        if (errno != ERANGE || buffer.size() >= (1u << 20)) return {};
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace

Handoff current_launch() { return Handoff{current_args(), current_dir()}; }

}  // namespace platform::ext
