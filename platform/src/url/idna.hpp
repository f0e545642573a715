#pragma once
// The one place the URL code reaches a platform Unicode library. Linux builds implement this
// with ICU (idna_icu_linux.cpp); other platforms provide their own adapter behind the same
// declaration, so no library types appear here.

#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace platform::url_detail {

// How every error begins when the system has no IDNA library to offer (older Windows, Wine):
// international hosts are then refused, the safe direction.
inline constexpr std::string_view kIdnaUnavailable = "IDNA is unavailable";

// UTS #46 ToASCII with the settings the WHATWG URL Standard uses for hosts: CheckHyphens=false,
// CheckBidi=true, CheckJoiners=true, UseSTD3ASCIIRules=false, Transitional_Processing=false,
// VerifyDnsLength=false, IgnoreInvalidPunycode=false. `domain_utf8` must be well-formed UTF-8.
// The host parser only calls this for domains with non-ASCII code points; ASCII domains are
// lowercased without it.
Result<std::string> domain_to_ascii(std::string_view domain_utf8);

}  // namespace platform::url_detail
