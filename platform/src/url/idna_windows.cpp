// IDNA on Windows through the ICU that the system itself ships (icu.dll, Windows 10 1903 and
// later), loaded at run time so that the program still starts where it is missing. Its C
// functions are exported without ICU's version suffix. The settings and the error checks are
// those of the Linux adapter (idna_icu_linux.cpp), so both builds accept the same hosts.
//
// Without icu.dll (older systems, Wine) every conversion fails: a host with non-ASCII code
// points is then a parse error, and a URL that cannot be parsed is never trusted.

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "idna.hpp"
#include "os/system_error_windows.hpp"
#include "uts46_remap.hpp"

namespace platform::url_detail {
namespace {

// The few declarations of ICU's C API used here (uidna.h, utypes.h).
using UErrorCode = int;
constexpr UErrorCode U_ZERO_ERROR = 0;
constexpr UErrorCode U_BUFFER_OVERFLOW_ERROR = 15;
constexpr bool u_failure(UErrorCode code) { return code > U_ZERO_ERROR; }

struct UIDNA;
struct UIDNAInfo {
    std::int16_t size;
    std::int8_t isTransitionalDifferent;
    std::int8_t reservedB3;
    std::uint32_t errors;
    std::int32_t reservedI2;
    std::int32_t reservedI3;
};
static_assert(sizeof(UIDNAInfo) == 16);

constexpr std::uint32_t UIDNA_CHECK_BIDI = 4;
constexpr std::uint32_t UIDNA_CHECK_CONTEXTJ = 8;
constexpr std::uint32_t UIDNA_NONTRANSITIONAL_TO_ASCII = 0x10;
constexpr std::uint32_t UIDNA_NONTRANSITIONAL_TO_UNICODE = 0x20;

constexpr std::uint32_t UIDNA_ERROR_EMPTY_LABEL = 1;
constexpr std::uint32_t UIDNA_ERROR_LABEL_TOO_LONG = 2;
constexpr std::uint32_t UIDNA_ERROR_DOMAIN_NAME_TOO_LONG = 4;
constexpr std::uint32_t UIDNA_ERROR_LEADING_HYPHEN = 8;
constexpr std::uint32_t UIDNA_ERROR_TRAILING_HYPHEN = 0x10;
constexpr std::uint32_t UIDNA_ERROR_HYPHEN_3_4 = 0x20;

using OpenUts46 = UIDNA* (*)(std::uint32_t options, UErrorCode* status);
using NameToAsciiUtf8 = std::int32_t (*)(const UIDNA* idna, const char* name, std::int32_t length, char* dest,
                                         std::int32_t capacity, UIDNAInfo* info, UErrorCode* status);
using CloseUts46 = void (*)(UIDNA* idna);

// ICU reports these, but with CheckHyphens=false and VerifyDnsLength=false the URL Standard
// does not treat them as failures: empty labels ("a..b", trailing dots), DNS length limits,
// and hyphen placement ("-x", "x-", "ab--c").
constexpr std::uint32_t kIgnoredErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

constexpr std::size_t kMaxDomainBytes = 64 * 1024;

template <class Function>
Function symbol(HMODULE module, const char* name) {
    // Through void(*)(): the one function type every other one may be cast from and back.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

// The library and one UTS #46 object, made once for the process. The object is immutable once
// opened and ICU allows concurrent use of one instance.
class SystemIcu {
public:
    SystemIcu() {
        module_ = ::LoadLibraryExW(L"icu.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!module_) {
            unavailable_ = os::last_error_text(std::string(kIdnaUnavailable) + ": cannot load the system's icu.dll");
            return;
        }
        open_ = symbol<OpenUts46>(module_, "uidna_openUTS46");
        to_ascii_ = symbol<NameToAsciiUtf8>(module_, "uidna_nameToASCII_UTF8");
        close_ = symbol<CloseUts46>(module_, "uidna_close");
        if (!open_ || !to_ascii_ || !close_) {
            unavailable_ = std::string(kIdnaUnavailable) + ": the system's icu.dll lacks the UTS #46 functions";
            return;
        }
        UErrorCode status = U_ZERO_ERROR;
        idna_ = open_(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                          UIDNA_NONTRANSITIONAL_TO_UNICODE,
                      &status);
        if (u_failure(status) || !idna_) {
            idna_ = nullptr;
            unavailable_ =
                std::string(kIdnaUnavailable) + ": ICU refused the UTS #46 settings (error " + std::to_string(status) + ")";
        }
    }
    ~SystemIcu() {
        if (idna_) close_(idna_);
        if (module_) ::FreeLibrary(module_);
    }
    SystemIcu(const SystemIcu&) = delete;
    SystemIcu& operator=(const SystemIcu&) = delete;

    // Empty when IDNA works, else why not.
    const std::string& unavailable() const { return unavailable_; }

    std::int32_t to_ascii(std::string_view name, char* dest, std::int32_t capacity, UIDNAInfo* info,
                          UErrorCode* status) const {
        return to_ascii_(idna_, name.data(), static_cast<std::int32_t>(name.size()), dest, capacity, info, status);
    }

private:
    HMODULE module_ = nullptr;
    OpenUts46 open_ = nullptr;
    NameToAsciiUtf8 to_ascii_ = nullptr;
    CloseUts46 close_ = nullptr;
    UIDNA* idna_ = nullptr;
    std::string unavailable_;
};

const SystemIcu& system_icu() {
    static const SystemIcu instance;  // initialised once, thread-safely
    return instance;
}

}  // namespace

Result<std::string> domain_to_ascii(std::string_view domain_utf8) {
    const SystemIcu& icu = system_icu();
    if (!icu.unavailable().empty()) return fail(icu.unavailable());
    // The system's ICU may be older than the current UTS #46 table (Windows 10 1903 has ICU 64).
    std::string remapped;
    if (apply_uts46_remaps(domain_utf8, remapped)) domain_utf8 = remapped;
    // ICU's cost grows with the square of the label count, so a hostile multi-megabyte host
    // could stall the caller for seconds. Real domains are a few hundred bytes.
    if (domain_utf8.size() > kMaxDomainBytes) return fail("domain is too long");

    // Punycode and mapping can grow the text; start with room for the common case and retry
    // once with the size ICU asks for.
    std::string out(domain_utf8.size() * 2 + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info{static_cast<std::int16_t>(sizeof(UIDNAInfo)), 0, 0, 0, 0, 0};
        const std::int32_t written =
            icu.to_ascii(domain_utf8, out.data(), static_cast<std::int32_t>(out.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0 && written > 0) {
            out.assign(static_cast<std::size_t>(written), '\0');
            continue;
        }
        if (u_failure(status) || written < 0) return fail("IDNA conversion failed");
        if ((info.errors & ~kIgnoredErrors) != 0) return fail("invalid international domain");
        out.resize(static_cast<std::size_t>(written));
        return out;
    }
    return fail("IDNA conversion failed");
}

}  // namespace platform::url_detail
