#pragma once
// What the platform's IDNA library knows of Unicode, so that conformance cases it cannot pass
// for want of data are told apart from real failures. One file per OS.

#include <string>

namespace url_test {

// True when `utf8` (well-formed) holds a code point that the platform's IDNA library cannot
// map: one its Unicode version does not assign, or any non-ASCII one where no IDNA library is
// there at all (such hosts are then refused, the safe direction).
bool has_code_point_unknown_to_platform(const std::string& utf8);

}  // namespace url_test
