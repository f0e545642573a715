#include <unicode/uchar.h>

#include "platform_unicode.hpp"

namespace url_test {

// The data files follow the newest Unicode, so a case expecting an unassigned character to be
// accepted cannot pass until ICU catches up (with ICU 72 that is three IdnaTestV2 cases using
// CJK Extension J from Unicode 17). Cases expecting rejection still run: an unknown code point
// is always refused, which is the safe direction.
bool has_code_point_unknown_to_platform(const std::string& utf8) {
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        std::size_t len = 1;
        UChar32 c = lead;
        if (lead >= 0xF0) {
            len = 4;
            c = lead & 0x07;
        } else if (lead >= 0xE0) {
            len = 3;
            c = lead & 0x0F;
        } else if (lead >= 0xC0) {
            len = 2;
            c = lead & 0x1F;
        }
        for (std::size_t k = 1; k < len && i + k < utf8.size(); ++k) {
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        i += len;
        UVersionInfo age{};
        u_charAge(c, age);  // 0.0 for code points this Unicode version has not assigned
        if (age[0] == 0) return true;
    }
    return false;
}

}  // namespace url_test
