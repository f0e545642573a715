/*
 * Parses a URL with a byte-driven state machine. parse strips surrounding controls and spaces and
 * every tab or newline, then run feeds each byte and a final kEof to step, which dispatches on
 * state_. The states share the cursor pointer_, the scratch buffer_ and the flags special_,
 * at_sign_seen_, password_token_seen_ and inside_brackets_, and they write into url_ directly. A
 * state re-reads the current byte by decrementing pointer_ before the loop's increment, or skips
 * bytes by advancing it. Hosts go through parse_host, and every other component is percent-encoded
 * with the set that fits it as it is written.
 */
#include "url_parser.hpp"

#include <cstdint>
#include <utility>

#include "ascii.hpp"
#include "host_parser.hpp"
#include "percent_encoding.hpp"
#include "scheme.hpp"

namespace platform {

using url_detail::EncodeSet;

namespace {

// The cast to unsigned char keeps bytes of 0x80 and above from reading as negative, which would
// count them as controls.
bool is_c0_control_or_space(char c) noexcept { return static_cast<unsigned char>(c) <= 0x20; }
bool is_tab_or_newline(char c) noexcept { return c == '\t' || c == '\n' || c == '\r'; }

// Browsers drop surrounding whitespace and every tab or newline before parsing, so a URL
// copied across a line break still works.
std::string clean_input(std::string_view input) {
    while (!input.empty() && is_c0_control_or_space(input.front())) input.remove_prefix(1);
    while (!input.empty() && is_c0_control_or_space(input.back())) input.remove_suffix(1);
    // Trimming happens first, so only tabs and newlines inside the URL are removed here; other
    // interior spaces and controls stay.
    std::string out;
    out.reserve(input.size());
    for (char c : input) {
        if (!is_tab_or_newline(c)) out += c;
    }
    return out;
}

// Accepts the legacy "C|" form; the normalized form below requires ':'.
bool is_windows_drive_letter(std::string_view s) noexcept {
    return s.size() == 2 && url_detail::is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) noexcept {
    return s.size() == 2 && url_detail::is_ascii_alpha(s[0]) && s[1] == ':';
}

// Only the bytes of `a` are folded, so `lower` must already be lowercase: "%2E" matches "%2e".
bool equals_ignoring_ascii_case(std::string_view a, std::string_view lower) noexcept {
    if (a.size() != lower.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (url_detail::to_ascii_lower(a[i]) != lower[i]) return false;
    }
    return true;
}

bool is_single_dot_segment(std::string_view s) noexcept {
    return s == "." || equals_ignoring_ascii_case(s, "%2e");
}

// Percent-encoded dots count, so ".%2E", "%2e." and "%2E%2e" all act as "..".
bool is_double_dot_segment(std::string_view s) noexcept {
    return s == ".." || equals_ignoring_ascii_case(s, ".%2e") ||
           equals_ignoring_ascii_case(s, "%2e.") || equals_ignoring_ascii_case(s, "%2e%2e");
}

// The first segment of a serialized path ("/a/b" -> "a"), or "" when the path is empty.
std::string_view first_segment(std::string_view path) noexcept {
    if (path.empty()) return {};
    // A non-empty serialized path always starts with '/', which is dropped here; with no further
    // slash the whole remainder is the segment ("/C:" gives "C:").
    path.remove_prefix(1);
    return path.substr(0, path.find('/'));
}

}  // namespace

Result<Url> UrlParser::parse(std::string_view input, const Url* base) {
    const std::string cleaned = clean_input(input);
    UrlParser parser(cleaned, base);
    return parser.run();
}

Result<Url> UrlParser::run() {
    // A signed width is needed because states set pointer_ to -1 or step it back below 0 before
    // the loop increments it.
    const auto length = static_cast<std::ptrdiff_t>(input_.size());
    // The loop runs once past the last byte so states see the end of input.
    for (pointer_ = 0; pointer_ <= length; ++pointer_) {
        // Bytes are read as unsigned, so each one reaches the states as a value from 0 to 255.
        const int c = pointer_ < length
                          ? static_cast<unsigned char>(input_[static_cast<std::size_t>(pointer_)])
                          : kEof;
        // The first failing state ends the whole parse and its error is passed up unchanged.
        if (auto stepped = step(c); !stepped) return std::unexpected(std::move(stepped.error()));
    }
    return std::move(url_);
}

Result<void> UrlParser::step(int c) {
    switch (state_) {
        case State::SchemeStart: return scheme_start(c);
        case State::Scheme: return scheme(c);
        case State::NoScheme: return no_scheme(c);
        case State::SpecialRelativeOrAuthority: return special_relative_or_authority(c);
        case State::PathOrAuthority: return path_or_authority(c);
        case State::Relative: return relative(c);
        case State::RelativeSlash: return relative_slash(c);
        case State::SpecialAuthoritySlashes: return special_authority_slashes(c);
        case State::SpecialAuthorityIgnoreSlashes: return special_authority_ignore_slashes(c);
        case State::Authority: return authority(c);
        case State::Host: return host(c);
        case State::Port: return port(c);
        case State::File: return file(c);
        case State::FileSlash: return file_slash(c);
        case State::FileHost: return file_host(c);
        case State::PathStart: return path_start(c);
        case State::Path: return path(c);
        case State::OpaquePath: return opaque_path(c);
        case State::Query: return query(c);
        case State::Fragment: return fragment(c);
    }
    return fail("invalid parser state");
}

// ---- helpers ------------------------------------------------------------------------------

void UrlParser::set_scheme(std::string scheme) {
    // special_ is refreshed whenever the scheme is set, because the relative and file states take
    // the scheme from the base or fix it.
    url_.scheme_ = std::move(scheme);
    special_ = url_detail::is_special_scheme(url_.scheme_);
}

// Only the authority is copied; each caller decides separately whether the base's path and query
// are inherited.
void UrlParser::copy_authority_from_base() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
}

bool UrlParser::remaining_starts_with(std::string_view prefix) const noexcept {
    // Looks at the input after the current byte. On the last byte `next` equals the size and the
    // empty tail matches nothing, and at kEof `next` passes the size and the check is false.
    const auto next = static_cast<std::size_t>(pointer_ + 1);
    return next <= input_.size() && input_.substr(next).starts_with(prefix);
}

// Whether the input from the current byte on starts with "C:" or "C|" followed by the end or
// a delimiter. File URLs keep such a segment as a drive rather than resolving it away.
bool UrlParser::rest_starts_with_windows_drive_letter() const noexcept {
    // At kEof pointer_ equals the size, so `rest` is empty and the answer is false. "C|/x" and
    // "C:" match, while "C:x" does not.
    const std::string_view rest = input_.substr(static_cast<std::size_t>(pointer_));
    if (rest.size() < 2 || !is_windows_drive_letter(rest.substr(0, 2))) return false;
    if (rest.size() == 2) return true;
    const char third = rest[2];
    return third == '/' || third == '\\' || third == '?' || third == '#';
}

// Drops the last segment, except that a file URL's lone drive letter ("/C:") is never
// removed: "file:///C:/.." stays at the drive root.
void UrlParser::shorten_path() {
    std::string& path = url_.path_;
    if (url_.scheme_ == "file" && path.size() == 3 &&
        is_normalized_windows_drive_letter(std::string_view(path).substr(1))) {
        return;
    }
    // Erasing from the last slash removes that segment together with its slash: "/a/b" becomes
    // "/a", "/a" becomes "", and an empty path stays empty.
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos) path.erase(slash);
}

void UrlParser::append_path_segment(std::string_view segment) {
    // Every segment is stored with a leading '/', so path_ is either empty or starts with '/'.
    url_.path_ += '/';
    url_.path_ += segment;
}

void UrlParser::begin_query() {
    // An empty but present query is kept apart from an absent one, so "x?" still serializes its
    // '?'; begin_fragment below does the same for '#'.
    url_.query_.emplace();
    state_ = State::Query;
}

void UrlParser::begin_fragment() {
    url_.fragment_.emplace();
    state_ = State::Fragment;
}

// ---- states -------------------------------------------------------------------------------

Result<void> UrlParser::scheme_start(int c) {
    if (c != kEof && url_detail::is_ascii_alpha(static_cast<char>(c))) {
        buffer_ += url_detail::to_ascii_lower(static_cast<char>(c));
        state_ = State::Scheme;
    } else {
        state_ = State::NoScheme;
        // Stepping back lets NoScheme read this same byte, and at pointer 0 the cursor briefly
        // becomes -1.
        --pointer_;
    }
    return {};
}

Result<void> UrlParser::scheme(int c) {
    const auto ch = static_cast<char>(c);
    const bool scheme_char =
        url_detail::is_ascii_alphanumeric(ch) || ch == '+' || ch == '-' || ch == '.';
    if (c != kEof && scheme_char) {
        buffer_ += url_detail::to_ascii_lower(ch);
        return {};
    }
    if (c == ':') {
        // std::exchange moves the collected scheme out and leaves buffer_ empty for the next
        // component.
        set_scheme(std::exchange(buffer_, {}));
        if (url_.scheme_ == "file") {
            state_ = State::File;
        } else if (special_ && base_ != nullptr && base_->scheme_ == url_.scheme_) {
            state_ = State::SpecialRelativeOrAuthority;
        } else if (special_) {
            state_ = State::SpecialAuthoritySlashes;
        } else if (remaining_starts_with("/")) {
            state_ = State::PathOrAuthority;
            ++pointer_;
        } else {
            // A non-special scheme without a following '/' gets an opaque path, as in "mailto:x".
            url_.opaque_path_ = true;
            state_ = State::OpaquePath;
        }
        return {};
    }
    // Not a scheme after all ("a#b", "1:x"): start over as a relative reference.
    buffer_.clear();
    state_ = State::NoScheme;
    // Setting -1 makes the loop's increment restart at byte 0 in NoScheme; "abc" with no ':'
    // restarts here when kEof arrives.
    pointer_ = -1;
    return {};
}

Result<void> UrlParser::no_scheme(int c) {
    // Parsing fails without a base, and against an opaque-path base only a lone fragment can
    // resolve ("#x" against "mailto:a").
    if (base_ == nullptr || (base_->opaque_path_ && c != '#')) {
        return fail("relative URL without a usable base");
    }
    if (base_->opaque_path_ && c == '#') {
        // A fragment-only reference keeps the base's scheme, opaque path and query and replaces
        // just the fragment.
        set_scheme(base_->scheme_);
        url_.path_ = base_->path_;
        url_.opaque_path_ = true;
        url_.query_ = base_->query_;
        begin_fragment();
    } else if (base_->scheme_ != "file") {
        state_ = State::Relative;
        --pointer_;
    } else {
        state_ = State::File;
        --pointer_;
    }
    return {};
}

Result<void> UrlParser::special_relative_or_authority(int c) {
    // Two slashes after a same-scheme prefix start an authority; both are consumed by the
    // increment here and the loop's own.
    if (c == '/' && remaining_starts_with("/")) {
        state_ = State::SpecialAuthorityIgnoreSlashes;
        ++pointer_;
    } else {
        state_ = State::Relative;
        --pointer_;
    }
    return {};
}

Result<void> UrlParser::path_or_authority(int c) {
    if (c == '/') {
        state_ = State::Authority;
    } else {
        state_ = State::Path;
        --pointer_;
    }
    return {};
}

Result<void> UrlParser::relative(int c) {
    set_scheme(base_->scheme_);
    if (c == '/' || (special_ && c == '\\')) {
        state_ = State::RelativeSlash;
        return {};
    }
    // Any other byte inherits the base's authority, path and query. An empty reference (kEof right
    // away) therefore yields the base without its fragment.
    copy_authority_from_base();
    url_.path_ = base_->path_;
    url_.query_ = base_->query_;
    if (c == '?') {
        begin_query();
    } else if (c == '#') {
        begin_fragment();
    } else if (c != kEof) {
        url_.query_.reset();
        // A path reference replaces the base's last segment: base path "/a/b" with "c" becomes
        // "/a" here, and the Path state then appends "/c".
        shorten_path();
        state_ = State::Path;
        --pointer_;
    }
    return {};
}

Result<void> UrlParser::relative_slash(int c) {
    if (special_ && (c == '/' || c == '\\')) {
        state_ = State::SpecialAuthorityIgnoreSlashes;
    } else if (c == '/') {
        state_ = State::Authority;
    } else {
        // A single slash followed by a path, as in "/x", keeps the base's host, but the path
        // starts empty because Relative did not copy it.
        copy_authority_from_base();
        state_ = State::Path;
        --pointer_;
    }
    return {};
}

Result<void> UrlParser::special_authority_slashes(int c) {
    // Both slashes are optional for special schemes: "http:h" steps back and reaches Authority
    // through the next state.
    state_ = State::SpecialAuthorityIgnoreSlashes;
    if (c == '/' && remaining_starts_with("/")) {
        ++pointer_;
    } else {
        --pointer_;
    }
    return {};
}

Result<void> UrlParser::special_authority_ignore_slashes(int c) {
    if (c != '/' && c != '\\') {
        state_ = State::Authority;
        --pointer_;
    }
    return {};
}

Result<void> UrlParser::authority(int c) {
    if (c == '@') {
        // Only the last '@' ends the userinfo; earlier ones belong to it.
        if (at_sign_seen_) buffer_.insert(0, "%40");
        at_sign_seen_ = true;
        // password_token_seen_ persists across '@' signs, so only the first ':' of the whole
        // userinfo splits username from password. Later colons fall into the Userinfo set and
        // become "%3A".
        for (char b : buffer_) {
            if (b == ':' && !password_token_seen_) {
                password_token_seen_ = true;
                continue;
            }
            std::string& target = password_token_seen_ ? url_.password_ : url_.username_;
            url_detail::append_encoded(target, b, EncodeSet::Userinfo);
        }
        buffer_.clear();
        return {};
    }
    if (c == kEof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\')) {
        if (at_sign_seen_ && buffer_.empty()) return fail("credentials without a host");
        // Re-read what followed the userinfo as the host.
        pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
        buffer_.clear();
        state_ = State::Host;
        return {};
    }
    buffer_ += static_cast<char>(c);
    return {};
}

Result<void> UrlParser::host(int c) {
    if (c == ':' && !inside_brackets_) {
        if (buffer_.empty()) return fail("missing host");
        // Special schemes get full host parsing, while other schemes pass is_opaque so the host
        // stays close to the input.
        auto parsed = url_detail::parse_host(buffer_, !special_);
        if (!parsed) return std::unexpected(std::move(parsed.error()));
        url_.host_ = std::move(*parsed);
        buffer_.clear();
        state_ = State::Port;
        return {};
    }
    if (c == kEof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\')) {
        // Stepping back lets PathStart see the delimiter itself.
        --pointer_;
        if (special_ && buffer_.empty()) return fail("missing host");
        auto parsed = url_detail::parse_host(buffer_, !special_);
        if (!parsed) return std::unexpected(std::move(parsed.error()));
        url_.host_ = std::move(*parsed);
        buffer_.clear();
        state_ = State::PathStart;
        return {};
    }
    // While inside brackets a ':' belongs to an IPv6 address rather than starting a port.
    if (c == '[') inside_brackets_ = true;
    if (c == ']') inside_brackets_ = false;
    buffer_ += static_cast<char>(c);
    return {};
}

Result<void> UrlParser::port(int c) {
    if (c != kEof && url_detail::is_ascii_digit(static_cast<char>(c))) {
        buffer_ += static_cast<char>(c);
        return {};
    }
    if (c == kEof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\')) {
        if (!buffer_.empty()) {
            // Leading zeros are allowed, so compare digit by digit instead of trusting the
            // length; any value past 65535 fails before it could overflow.
            std::uint32_t value = 0;
            for (char d : buffer_) {
                // Checking after every digit keeps value at or below 655359 before the test, well
                // inside 32 bits. "0080" gives 80 and "65536" fails.
                value = value * 10 + static_cast<std::uint32_t>(d - '0');
                if (value > 65535) return fail("port out of range");
            }
            const auto number = static_cast<std::uint16_t>(value);
            if (url_detail::default_port(url_.scheme_) == number) {
                url_.port_.reset();
            } else {
                url_.port_ = number;
            }
            buffer_.clear();
        }
        state_ = State::PathStart;
        --pointer_;
        return {};
    }
    return fail("invalid port");
}

Result<void> UrlParser::file(int c) {
    set_scheme("file");
    // A file URL always has a host, empty unless a base or the input supplies one.
    url_.host_.emplace();
    if (c == '/' || c == '\\') {
        state_ = State::FileSlash;
        return {};
    }
    // With a file base, host, path and query are inherited. A reference that starts with a drive
    // letter clears the path so the drive begins it, and anything else replaces the last segment.
    if (base_ != nullptr && base_->scheme_ == "file") {
        url_.host_ = base_->host_;
        url_.path_ = base_->path_;
        url_.query_ = base_->query_;
        if (c == '?') {
            begin_query();
        } else if (c == '#') {
            begin_fragment();
        } else if (c != kEof) {
            url_.query_.reset();
            if (!rest_starts_with_windows_drive_letter()) {
                shorten_path();
            } else {
                url_.path_.clear();
            }
            state_ = State::Path;
            --pointer_;
        }
        return {};
    }
    // Without a file base the path is built from scratch, starting with this same byte.
    state_ = State::Path;
    --pointer_;
    return {};
}

Result<void> UrlParser::file_slash(int c) {
    if (c == '/' || c == '\\') {
        state_ = State::FileHost;
        return {};
    }
    if (base_ != nullptr && base_->scheme_ == "file") {
        url_.host_ = base_->host_;
        const std::string_view base_first = first_segment(base_->path_);
        if (!rest_starts_with_windows_drive_letter() &&
            is_normalized_windows_drive_letter(base_first)) {
            append_path_segment(base_first);
        }
    }
    state_ = State::Path;
    --pointer_;
    return {};
}

Result<void> UrlParser::file_host(int c) {
    if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
        --pointer_;
        if (is_windows_drive_letter(buffer_)) {
            // "file://C:/x" names a drive, not a host. The buffer is deliberately kept: the
            // path state picks it up as the first segment.
            state_ = State::Path;
        } else if (buffer_.empty()) {
            url_.host_.emplace();
            state_ = State::PathStart;
        } else {
            auto parsed = url_detail::parse_host(buffer_, !special_);
            if (!parsed) return std::unexpected(std::move(parsed.error()));
            if (*parsed == "localhost") parsed->clear();
            url_.host_ = std::move(*parsed);
            buffer_.clear();
            state_ = State::PathStart;
        }
        return {};
    }
    buffer_ += static_cast<char>(c);
    return {};
}

Result<void> UrlParser::path_start(int c) {
    if (special_) {
        state_ = State::Path;
        // Special schemes always continue in Path; a leading slash or backslash is consumed so
        // Path does not append an extra empty segment.
        if (c != '/' && c != '\\') --pointer_;
    } else if (c == '?') {
        begin_query();
    } else if (c == '#') {
        begin_fragment();
    } else if (c != kEof) {
        state_ = State::Path;
        // Non-special schemes handle '?' and '#' here, and at kEof the path stays empty.
        if (c != '/') --pointer_;
    }
    return {};
}

Result<void> UrlParser::path(int c) {
    // Backslash separates segments only for special schemes; elsewhere it is encoded into the
    // segment.
    const bool slash = c == '/' || (special_ && c == '\\');
    if (c == kEof || slash || c == '?' || c == '#') {
        if (is_double_dot_segment(buffer_)) {
            shorten_path();
            // A final ".." or "." still leaves a trailing slash: "/a/.." gives "", then "/" after
            // the empty segment is appended.
            if (!slash) append_path_segment("");
        } else if (is_single_dot_segment(buffer_)) {
            if (!slash) append_path_segment("");
        } else {
            if (url_.scheme_ == "file" && url_.path_.empty() && is_windows_drive_letter(buffer_)) {
                // Only the first segment of a file path is normalized, so "C|" becomes "C:".
                buffer_[1] = ':';
            }
            append_path_segment(buffer_);
        }
        buffer_.clear();
        // The segment ending at '?' or '#' is appended before the query or fragment begins.
        if (c == '?') begin_query();
        if (c == '#') begin_fragment();
        return {};
    }
    // Bytes are encoded as they enter buffer_, and '%' and '.' are outside the Path set, so the
    // dot-segment checks above see "%2e" as it was typed.
    url_detail::append_encoded(buffer_, static_cast<char>(c), EncodeSet::Path);
    return {};
}

Result<void> UrlParser::opaque_path(int c) {
    if (c == '?') {
        begin_query();
    } else if (c == '#') {
        begin_fragment();
    } else if (c == ' ') {
        // A space right before the query or fragment is encoded: left raw, it would be the
        // trailing whitespace that parsing strips once the query or fragment is removed, so
        // the path would not survive a round trip.
        if (remaining_starts_with("?") || remaining_starts_with("#")) {
            url_.path_ += "%20";
        } else {
            url_.path_ += ' ';
        }
    } else if (c != kEof) {
        // An opaque path encodes only controls and bytes of 0x7F and above, so it stays nearly
        // verbatim.
        url_detail::append_encoded(url_.path_, static_cast<char>(c), EncodeSet::C0Control);
    }
    return {};
}

Result<void> UrlParser::query(int c) {
    if (c == '#' || c == kEof) {
        // The query is encoded in one pass when it ends; "'" is escaped only for special schemes.
        const EncodeSet set = special_ ? EncodeSet::SpecialQuery : EncodeSet::Query;
        url_detail::append_encoded(*url_.query_, buffer_, set);
        buffer_.clear();
        if (c == '#') begin_fragment();
        return {};
    }
    buffer_ += static_cast<char>(c);
    return {};
}

Result<void> UrlParser::fragment(int c) {
    if (c != kEof) {
        // The fragment is encoded byte by byte with no buffering, and kEof adds nothing.
        url_detail::append_encoded(*url_.fragment_, static_cast<char>(c), EncodeSet::Fragment);
    }
    return {};
}

}  // namespace platform
