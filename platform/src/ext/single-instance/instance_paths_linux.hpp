#pragma once
// Where the instance objects of an application key live for the current user.

#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace platform::ext {

struct InstancePaths {
    std::string claim;   // <dir>/<key>-sim, the lock file
    std::string socket;  // <dir>/<key>-sic, the receiver
};

// <dir> is $XDG_RUNTIME_DIR when it names an absolute path. Without one, a private directory
// /tmp/<key>-<uid> is used, created with mode 0700 and refused unless it is a directory that
// belongs to this user and nobody else may enter. The key must be a plain name (letters,
// digits, ".", "_", "-", not starting with "."), since it becomes part of file names.
Result<InstancePaths> instance_paths(std::string_view key);

}  // namespace platform::ext
