#include "uts46_remap.hpp"

#include <string>
#include <utility>

#include "utf8.hpp"

namespace platform::url_detail {
namespace {

// ICU 72 (Debian 12) carries the UTS #46 mapping table of Unicode 15.0. Later revisions of
// UTS #46 changed the status of these code points (all of which Unicode 15.0 already had):
// Georgian capitals and a few other letters became mapped instead of disallowed, U+1E9E maps
// to U+00DF instead of "ss", five CJK compatibility ideographs became mapped, and some
// default-ignorable code points became ignored. This is the complete list of such changes
// that a mapping can express (U+1806, now valid, cannot be); applying it before ICU's own
// mapping gives the current table's result, and is a no-op for ICUs that already have it.
struct Remap {
    char32_t first;
    char32_t last;
    char32_t target;  // 0: the code point is ignored (dropped); else target + (c - first)
};
constexpr Remap kRemaps[] = {
    {0x04C0, 0x04C0, 0x04CF},   {0x10A0, 0x10C5, 0x2D00},   {0x115F, 0x1160, 0},
    {0x17B4, 0x17B5, 0},        {0x180E, 0x180E, 0},        {0x1E9E, 0x1E9E, 0x00DF},
    {0x2061, 0x2063, 0},        {0x206A, 0x206F, 0},        {0x2132, 0x2132, 0x214E},
    {0x2183, 0x2183, 0x2184},   {0x3164, 0x3164, 0},        {0xFFA0, 0xFFA0, 0},
    {0x1D173, 0x1D17A, 0},      {0x2F868, 0x2F868, 0x36FC}, {0x2F874, 0x2F874, 0x5F53},
    {0x2F91F, 0x2F91F, 0x243AB}, {0x2F95F, 0x2F95F, 0x7AEE}, {0x2F9BF, 0x2F9BF, 0x45D7},
};

const Remap* find_remap(char32_t c) noexcept {
    for (const Remap& r : kRemaps) {
        if (c >= r.first && c <= r.last) return &r;
    }
    return nullptr;
}

}  // namespace

bool apply_uts46_remaps(std::string_view in, std::string& out) {
    bool changed = false;
    std::string result;
    std::size_t i = 0;
    while (i < in.size()) {
        const auto lead = static_cast<unsigned char>(in[i]);
        std::size_t len = 1;
        char32_t c = lead;
        if (lead >= 0xF0) {
            len = 4;
            c = lead & 0x07u;
        } else if (lead >= 0xE0) {
            len = 3;
            c = lead & 0x0Fu;
        } else if (lead >= 0xC0) {
            len = 2;
            c = lead & 0x1Fu;
        }
        for (std::size_t k = 1; k < len && i + k < in.size(); ++k) {
            c = (c << 6) | (static_cast<unsigned char>(in[i + k]) & 0x3Fu);
        }
        const Remap* remap = c >= 0x04C0 ? find_remap(c) : nullptr;
        if (remap != nullptr && !changed) {
            changed = true;
            result.assign(in.substr(0, i));
        }
        if (remap != nullptr) {
            if (remap->target != 0) append_utf8(result, remap->target + (c - remap->first));
        } else if (changed) {
            result.append(in.substr(i, len));
        }
        i += len;
    }
    if (changed) out = std::move(result);
    return changed;
}

}  // namespace platform::url_detail
