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

// Without a runtime directory: a folder of the application's in the user's own cache directory
// (XDG_CACHE_HOME, else ~/.cache). Unlike a name in /tmp, no other user can make it first.
Result<std::string> private_fallback_dir(std::string_view key) {
    const uid_t uid = ::geteuid();
    std::string cache;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/') {
        cache = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        cache = std::string(home) + "/.cache";
    } else {
        return fail("no runtime directory (XDG_RUNTIME_DIR) and no home folder to keep the instance's files in");
    }
    const std::string dir = cache + "/" + std::string(key);
    for (const std::string& folder : {cache, dir}) {
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            return fail("cannot create " + folder + ": " + std::strerror(errno));
        }
    }
    // Used only if it is really ours: a folder, not a link, of this user, closed to others.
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
