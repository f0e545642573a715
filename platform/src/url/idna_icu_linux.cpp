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
#include "uts46_remap.hpp"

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

}  // namespace

Result<std::string> domain_to_ascii(std::string_view domain_utf8) {
    const UIDNA* idna = uts46().get();
    if (idna == nullptr) return fail("IDNA is unavailable");
    std::string remapped;
    if (apply_uts46_remaps(domain_utf8, remapped)) domain_utf8 = remapped;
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
