#include "host_parser.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "ascii.hpp"
#include "idna.hpp"
#include "percent_encoding.hpp"
#include "utf8.hpp"

namespace platform::url_detail {
namespace {

// Code points that can never appear in any host; these would change how the URL around the
// host is read.
constexpr bool is_forbidden_host_code_point(char c) noexcept {
    switch (c) {
        case '\0': case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
        case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^':
        case '|':
            return true;
        default:
            return false;
    }
}

// Domains are stricter still: no control characters, no '%' (a decoded domain must not look
// encoded) and no DEL.
constexpr bool is_forbidden_domain_code_point(char c) noexcept {
    const auto b = static_cast<unsigned char>(c);
    return is_forbidden_host_code_point(c) || b <= 0x1F || c == '%' || b == 0x7F;
}

// ---- IPv6 -------------------------------------------------------------------------------

using Ipv6 = std::array<std::uint16_t, 8>;

std::optional<Ipv6> parse_ipv6(std::string_view input) {
    Ipv6 address{};
    std::size_t piece_index = 0;
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    const auto at = [&](std::size_t i) -> int {
        return i < input.size() ? static_cast<unsigned char>(input[i]) : -1;
    };

    if (at(p) == ':') {
        if (at(p + 1) != ':') return std::nullopt;
        p += 2;
        ++piece_index;
        compress = piece_index;
    }

    while (at(p) != -1) {
        if (piece_index == 8) return std::nullopt;
        if (at(p) == ':') {
            if (compress) return std::nullopt;
            ++p;
            ++piece_index;
            compress = piece_index;
            continue;
        }

        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && p < input.size() && is_ascii_hex_digit(input[p])) {
            value = value * 0x10 + hex_value(input[p]);
            ++p;
            ++length;
        }

        if (at(p) == '.') {
            // An embedded IPv4 address fills the last two pieces.
            if (length == 0) return std::nullopt;
            p -= length;
            if (piece_index > 6) return std::nullopt;
            int numbers_seen = 0;
            while (at(p) != -1) {
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4) {
                        ++p;
                    } else {
                        return std::nullopt;
                    }
                }
                if (p >= input.size() || !is_ascii_digit(input[p])) return std::nullopt;
                std::optional<unsigned> ipv4_piece;
                while (p < input.size() && is_ascii_digit(input[p])) {
                    const auto number = static_cast<unsigned>(input[p] - '0');
                    if (!ipv4_piece) {
                        ipv4_piece = number;
                    } else if (*ipv4_piece == 0) {
                        return std::nullopt;  // no leading zeros
                    } else {
                        *ipv4_piece = *ipv4_piece * 10 + number;
                    }
                    if (*ipv4_piece > 255) return std::nullopt;
                    ++p;
                }
                address[piece_index] =
                    static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
            }
            if (numbers_seen != 4) return std::nullopt;
            break;
        }
        if (at(p) == ':') {
            ++p;
            if (at(p) == -1) return std::nullopt;
        } else if (at(p) != -1) {
            return std::nullopt;
        }
        address[piece_index] = static_cast<std::uint16_t>(value);
        ++piece_index;
    }

    if (compress) {
        std::size_t swaps = piece_index - *compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        return std::nullopt;
    }
    return address;
}

std::string serialize_ipv6(const Ipv6& address) {
    // Compress the first longest run of two or more zero pieces.
    std::optional<std::size_t> compress;
    std::size_t best_length = 1;
    for (std::size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < 8 && address[j] == 0) ++j;
        if (j - i > best_length) {
            best_length = j - i;
            compress = i;
        }
        i = j;
    }

    std::string out = "[";
    static constexpr char kHex[] = "0123456789abcdef";
    bool ignore_zero = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore_zero && address[i] == 0) continue;
        ignore_zero = false;
        if (compress == i) {
            out += (i == 0) ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        const unsigned piece = address[i];
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned digit = (piece >> static_cast<unsigned>(shift)) & 0xF;
            if (digit != 0 || started || shift == 0) {
                out += kHex[digit];
                started = true;
            }
        }
        if (i != 7) out += ':';
    }
    out += ']';
    return out;
}

// ---- IPv4 -------------------------------------------------------------------------------

// Values past 2^32 are all equally invalid, so parsing saturates there instead of overflowing
// on long digit runs such as "0x" followed by thousands of digits.
constexpr std::uint64_t kSaturated = std::uint64_t{1} << 32;

// Parses one dotted part: decimal, "0x" hex or leading-zero octal. Empty after the prefix
// ("0x") means zero.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
    if (input.empty()) return std::nullopt;
    unsigned radix = 10;
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    if (input.empty()) return 0;

    std::uint64_t value = 0;
    for (char c : input) {
        unsigned digit = 0;
        if (radix == 16 && is_ascii_hex_digit(c)) {
            digit = hex_value(c);
        } else if (radix == 10 && is_ascii_digit(c)) {
            digit = static_cast<unsigned>(c - '0');
        } else if (radix == 8 && c >= '0' && c <= '7') {
            digit = static_cast<unsigned>(c - '0');
        } else {
            return std::nullopt;
        }
        value = std::min(value * radix + digit, kSaturated);
    }
    return value;
}

std::vector<std::string_view> split_on_dots(std::string_view input) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = input.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(input.substr(start));
            return parts;
        }
        parts.push_back(input.substr(start, dot - start));
        start = dot + 1;
    }
}

// A domain whose last label (ignoring one trailing dot) is numeric must be an IPv4 address:
// "example.1" is rejected rather than looked up as a name.
bool ends_in_a_number(std::string_view input) {
    if (!input.empty() && input.back() == '.') {
        input.remove_suffix(1);
        if (input.empty()) return false;
    }
    const std::size_t dot = input.rfind('.');
    const std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
    if (!last.empty() && std::all_of(last.begin(), last.end(), is_ascii_digit)) return true;
    return parse_ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view input) {
    std::vector<std::string_view> parts = split_on_dots(input);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return fail("IPv4 address has too many parts");

    std::array<std::uint64_t, 4> numbers{};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const auto number = parse_ipv4_number(parts[i]);
        if (!number) return fail("invalid IPv4 address");
        numbers[i] = *number;
    }
    const std::size_t count = parts.size();
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (numbers[i] > 255) return fail("IPv4 address part out of range");
    }
    // The last part fills all the bytes the earlier parts left: "1.65536" is 1.1.0.0.
    const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - count));
    if (numbers[count - 1] >= limit) return fail("IPv4 address out of range");

    std::uint64_t ipv4 = numbers[count - 1];
    for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));

    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((ipv4 >> static_cast<unsigned>(shift)) & 0xFF);
        if (shift != 0) out += '.';
    }
    return out;
}

// ---- Domains and opaque hosts -----------------------------------------------------------

Result<std::string> parse_opaque_host(std::string_view input) {
    if (std::any_of(input.begin(), input.end(), is_forbidden_host_code_point)) {
        return fail("forbidden code point in host");
    }
    std::string out;
    out.reserve(input.size());
    append_encoded(out, input, EncodeSet::C0Control);
    return out;
}

Result<std::string> domain_to_ascii_for_host(std::string_view domain) {
    std::string ascii;
    if (std::all_of(domain.begin(), domain.end(), is_ascii)) {
        // ASCII domains are lowercased and otherwise kept, even when a label starts with
        // "xn--" and would not survive IDNA validation: sites in the wild depend on such
        // names. This also keeps the common case away from the Unicode library.
        ascii.resize(domain.size());
        std::transform(domain.begin(), domain.end(), ascii.begin(), to_ascii_lower);
    } else {
        auto converted = domain_to_ascii(domain);
        if (!converted) return std::unexpected(std::move(converted.error()));
        ascii = std::move(*converted);
        if (ascii.empty()) return fail("empty host after IDNA");
    }
    if (std::any_of(ascii.begin(), ascii.end(), is_forbidden_domain_code_point)) {
        return fail("forbidden code point in domain");
    }
    return ascii;
}

}  // namespace

Result<std::string> parse_host(std::string_view input, bool is_opaque) {
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']' || input.size() < 2) return fail("unterminated IPv6 address");
        const auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) return fail("invalid IPv6 address");
        return serialize_ipv6(*address);
    }
    if (is_opaque) return parse_opaque_host(input);
    if (input.empty()) return fail("empty host");

    const std::string decoded = percent_decode(input);
    const std::string domain = is_valid_utf8(decoded) ? decoded : utf8_with_replacement(decoded);
    auto ascii = domain_to_ascii_for_host(domain);
    if (!ascii) return ascii;
    if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
    return ascii;
}

}  // namespace platform::url_detail
