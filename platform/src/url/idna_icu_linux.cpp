// ICU adapter for idna.hpp.
//
// Known limit: ICU refuses to Punycode-encode a label of more than 1000 code points, so such
// a label fails here although UTS #46 with VerifyDnsLength=false has no length limit.
// Browsers built on ICU behave the same way.
#include <unicode/uidna.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "idna.hpp"
#include "utf8.hpp"

namespace platform::url_detail {
namespace {

// ICU reports these, but with CheckHyphens=false and VerifyDnsLength=false the URL Standard
// does not treat them as failures: empty labels ("a..b", trailing dots), DNS length limits,
// and hyphen placement ("-x", "x-", "ab--c").
constexpr std::uint32_t kIgnoredErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

constexpr std::size_t kMaxDomainBytes = 64 * 1024;

// The UTS #46 object is immutable once opened and ICU allows concurrent use of one instance,
// so a function-local static (initialised thread-safely) is shared rather than reopened on
// every call.
class Uts46 {
public:
    Uts46() noexcept {
        UErrorCode status = U_ZERO_ERROR;
        idna_ = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                    UIDNA_NONTRANSITIONAL_TO_ASCII |
                                    UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                &status);
        if (U_FAILURE(status)) idna_ = nullptr;
    }
    ~Uts46() {
        if (idna_ != nullptr) uidna_close(idna_);
    }
    Uts46(const Uts46&) = delete;
    Uts46& operator=(const Uts46&) = delete;

    const UIDNA* get() const noexcept { return idna_; }

private:
    UIDNA* idna_ = nullptr;
};

const Uts46& uts46() {
    static const Uts46 instance;
    return instance;
}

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

// Applies kRemaps to well-formed UTF-8. Returns false (leaving `out` untouched) when nothing
// needs remapping, which is the usual case.
bool apply_remaps(std::string_view in, std::string& out) {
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

}  // namespace

Result<std::string> domain_to_ascii(std::string_view domain_utf8) {
    const UIDNA* idna = uts46().get();
    if (idna == nullptr) return fail("IDNA is unavailable");
    std::string remapped;
    if (apply_remaps(domain_utf8, remapped)) domain_utf8 = remapped;
    // ICU's cost grows with the square of the label count (each label is rewritten in place),
    // so a hostile multi-megabyte host could stall the caller for seconds. Real domains are a
    // few hundred bytes; anything past this bound is refused.
    if (domain_utf8.size() > kMaxDomainBytes) return fail("domain is too long");
    const auto length = static_cast<std::int32_t>(domain_utf8.size());

    // Punycode and mapping can grow the text; start with room for the common case and retry
    // once with the size ICU asks for.
    std::string out(domain_utf8.size() * 2 + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        const std::int32_t written =
            uidna_nameToASCII_UTF8(idna, domain_utf8.data(), length, out.data(),
                                   static_cast<std::int32_t>(out.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0 && written > 0) {
            out.assign(static_cast<std::size_t>(written), '\0');
            continue;
        }
        if (U_FAILURE(status) || written < 0) return fail("IDNA conversion failed");
        if ((info.errors & ~kIgnoredErrors) != 0) return fail("invalid international domain");
        out.resize(static_cast<std::size_t>(written));
        return out;
    }
    return fail("IDNA conversion failed");
}

}  // namespace platform::url_detail
