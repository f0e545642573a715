#pragma once
// Semantic Versioning 2.0.0 versions: MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD].

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace platform {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;  // dot-separated identifiers, "" when absent
    std::string build;        // dot-separated identifiers, "" when absent

    // Strict parse: numeric identifiers without leading zeros, non-empty identifiers of
    // [0-9A-Za-z-], nothing before or after.
    static Result<SemVer> parse(std::string_view text);
    std::string to_string() const;

    friend bool operator==(const SemVer&, const SemVer&) = default;
};

}  // namespace platform
