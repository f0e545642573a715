#include "platform/semver.hpp"

#include <algorithm>
#include <charconv>

namespace platform {
namespace {

bool is_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

Result<std::uint64_t> parse_number(std::string_view s, std::string_view what) {
    if (!is_digits(s)) return fail(std::string(what) + " is not a number");
    if (s.size() > 1 && s.front() == '0') return fail(std::string(what) + " has a leading zero");
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size()) return fail(std::string(what) + " is out of range");
    return value;
}

// Dot-separated identifiers; pre-release numeric identifiers may not have leading zeros.
Result<void> check_identifiers(std::string_view s, bool numeric_without_leading_zero, std::string_view what) {
    std::size_t start = 0;
    while (true) {
        auto dot = s.find('.', start);
        auto id = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (id.empty()) return fail(std::string(what) + " has an empty identifier");
        if (!std::all_of(id.begin(), id.end(), is_identifier_char)) {
            return fail(std::string(what) + " has an invalid character");
        }
        if (numeric_without_leading_zero && is_digits(id) && id.size() > 1 && id.front() == '0') {
            return fail(std::string(what) + " has a numeric identifier with a leading zero");
        }
        if (dot == std::string_view::npos) return {};
        start = dot + 1;
    }
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
    auto fail_with = [&](const Error& e) { return fail("invalid version \"" + std::string(text) + "\": " + e.message); };
    SemVer v;
    std::string_view rest = text;
    if (auto plus = rest.find('+'); plus != std::string_view::npos) {
        auto build = rest.substr(plus + 1);
        if (auto ok = check_identifiers(build, false, "build metadata"); !ok) return fail_with(ok.error());
        v.build = std::string(build);
        rest = rest.substr(0, plus);
    }
    if (auto dash = rest.find('-'); dash != std::string_view::npos) {
        auto pre = rest.substr(dash + 1);
        if (auto ok = check_identifiers(pre, true, "pre-release"); !ok) return fail_with(ok.error());
        v.pre_release = std::string(pre);
        rest = rest.substr(0, dash);
    }
    std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
    const char* names[] = {"major version", "minor version", "patch version"};
    for (int i = 0; i < 3; ++i) {
        auto dot = rest.find('.');
        if ((i < 2) != (dot != std::string_view::npos)) return fail_with(Error{"expected MAJOR.MINOR.PATCH"});
        auto number = parse_number(rest.substr(0, dot), names[i]);
        if (!number) return fail_with(number.error());
        *parts[i] = *number;
        rest = i < 2 ? rest.substr(dot + 1) : std::string_view();
    }
    return v;
}

std::string SemVer::to_string() const {
    std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre_release.empty()) s += "-" + pre_release;
    if (!build.empty()) s += "+" + build;
    return s;
}

}  // namespace platform
