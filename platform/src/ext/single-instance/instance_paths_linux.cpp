#include "instance_paths_linux.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform::ext {
namespace {

bool is_plain_name(std::string_view key) {
    if (key.empty() || key.size() > 128 || key.front() == '.') return false;
    for (char c : key) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

Result<std::string> private_fallback_dir(std::string_view key) {
    const uid_t uid = ::geteuid();
    std::string dir = "/tmp/" + std::string(key) + "-" + std::to_string(uid);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return fail("cannot create " + dir + ": " + std::strerror(errno));
    }
    // /tmp is shared: someone else may have made this name first, so use it only if it is ours.
    struct stat info {};
    if (::lstat(dir.c_str(), &info) != 0) return fail("cannot inspect " + dir + ": " + std::strerror(errno));
    if (!S_ISDIR(info.st_mode) || info.st_uid != uid || (info.st_mode & 077) != 0) {
        return fail(dir + " is not a private directory of this user");
    }
    return dir;
}

}  // namespace

Result<InstancePaths> instance_paths(std::string_view key) {
    if (!is_plain_name(key)) return fail("the application identifier \"" + std::string(key) + "\" cannot name files");
    std::string dir;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
        dir = runtime;
    } else {
        auto fallback = private_fallback_dir(key);
        if (!fallback) return std::unexpected(fallback.error());
        dir = std::move(*fallback);
    }
    const std::string base = dir + "/" + std::string(key);
    return InstancePaths{base + "-sim", base + "-sic"};
}

}  // namespace platform::ext
