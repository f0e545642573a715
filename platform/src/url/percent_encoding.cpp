/*
 * Builds a 256-entry table at compile time in which each encode set owns one bit of the entry for
 * a byte. Membership, percent-encoding with uppercase hex digits and decoding of valid "%XX"
 * triples all work from it, and both append_encoded overloads go through in_encode_set, so the
 * table alone decides what gets escaped.
 */
#include "percent_encoding.hpp"

#include <array>
#include <cstdint>

#include "ascii.hpp"

namespace platform::url_detail {
namespace {

// Each of the six sets gets its own bit of one byte, from C0Control at bit 0 to Userinfo at bit 5.
constexpr std::uint8_t bit(EncodeSet set) {
    return static_cast<std::uint8_t>(1u << static_cast<unsigned>(set));
}

// One byte of membership bits per input byte, built at compile time so the hot loops do a
// single table lookup per byte.
constexpr std::array<std::uint8_t, 256> build_table() {
    std::array<std::uint8_t, 256> table{};
    // Containment between sets is built in by adding a byte to a set together with every set that
    // contains it; '#' gets the Query, SpecialQuery, Path and Userinfo bits but not the Fragment
    // bit.
    const std::uint8_t all = bit(EncodeSet::C0Control) | bit(EncodeSet::Fragment) |
                             bit(EncodeSet::Query) | bit(EncodeSet::SpecialQuery) |
                             bit(EncodeSet::Path) | bit(EncodeSet::Userinfo);
    const std::uint8_t query_and_up = bit(EncodeSet::Query) | bit(EncodeSet::SpecialQuery) |
                                      bit(EncodeSet::Path) | bit(EncodeSet::Userinfo);
    const std::uint8_t path_and_up = bit(EncodeSet::Path) | bit(EncodeSet::Userinfo);

    for (unsigned b = 0; b < 256; ++b) {
        // Bytes below 0x20, DEL (0x7F) and every byte from 0x80 up belong to all six sets; the
        // space (0x20) is added below and stays outside C0Control.
        if (b < 0x20 || b > 0x7E) table[b] = all;
    }
    const auto add = [&table](char c, std::uint8_t bits) {
        table[static_cast<unsigned char>(c)] |= bits;
    };
    add(' ', bit(EncodeSet::Fragment) | query_and_up);
    add('"', bit(EncodeSet::Fragment) | query_and_up);
    add('<', bit(EncodeSet::Fragment) | query_and_up);
    add('>', bit(EncodeSet::Fragment) | query_and_up);
    add('`', bit(EncodeSet::Fragment) | path_and_up);
    add('#', query_and_up);
    add('\'', bit(EncodeSet::SpecialQuery));
    for (char c : {'?', '^', '{', '}'}) add(c, path_and_up);
    for (char c : {'/', ':', ';', '=', '@', '[', '\\', ']', '|'}) add(c, bit(EncodeSet::Userinfo));
    return table;
}

constexpr std::array<std::uint8_t, 256> kTable = build_table();

constexpr char kHex[] = "0123456789ABCDEF";

}  // namespace

bool in_encode_set(char byte, EncodeSet set) noexcept {
    return (kTable[static_cast<unsigned char>(byte)] & bit(set)) != 0;
}

void append_encoded(std::string& out, char byte, EncodeSet set) {
    if (!in_encode_set(byte, set)) {
        out += byte;
        return;
    }
    const auto b = static_cast<unsigned char>(byte);
    out += '%';
    // High nibble first, then low nibble: byte 0xC3 becomes "%C3".
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
}

void append_encoded(std::string& out, std::string_view bytes, EncodeSet set) {
    for (char c : bytes) append_encoded(out, c, set);
}

std::string percent_decode(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        const char c = input[i];
        // A '%' needs two hex digits after it: "%41%zz" decodes to "A%zz", and a '%' among the
        // last two bytes is copied unchanged.
        if (c == '%' && i + 2 < input.size() && is_ascii_hex_digit(input[i + 1]) &&
            is_ascii_hex_digit(input[i + 2])) {
            out += static_cast<char>((hex_value(input[i + 1]) << 4) | hex_value(input[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace platform::url_detail
