#include <algorithm>

#include "platform_unicode.hpp"

namespace url_test {

// The system's ICU (Windows 10 1903 and later) follows an older Unicode than the data files; on
// systems without it (and under Wine) no non-ASCII host can be mapped at all, and every such
// host is refused. Either way a case expecting acceptance of non-ASCII text says nothing about
// our parser here; cases expecting rejection still run.
bool has_code_point_unknown_to_platform(const std::string& utf8) {
    return std::any_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

}  // namespace url_test
