// Url's serializer and getters. Components are stored already serialized, so most getters
// are plain copies; parsing lives in url_parser.cpp.
#include "platform/url.hpp"

#include "scheme.hpp"
#include "url_parser.hpp"
#include "utf8.hpp"

namespace platform {
namespace {

// Web-facing callers never see URLs this long (browsers cap them around 2 MiB), and a bound
// keeps a hostile caller from making us build huge buffers.
constexpr std::size_t kMaxInputBytes = 2 * 1024 * 1024;

}  // namespace

Result<Url> Url::parse(std::string_view input, const Url* base) {
    if (input.size() > kMaxInputBytes) return fail("URL is too long");
    // The parser works on Unicode scalar values; bytes that decode to none (or to a
    // surrogate) cannot be percent-encoded faithfully, so they are refused outright.
    if (!url_detail::is_valid_utf8(input)) return fail("URL is not valid UTF-8");
    return UrlParser::parse(input, base);
}

bool Url::is_special() const noexcept { return url_detail::is_special_scheme(scheme_); }

std::string Url::href() const {
    std::string out;
    out.reserve(scheme_.size() + username_.size() + password_.size() +
                (host_ ? host_->size() : 0) + path_.size() + (query_ ? query_->size() : 0) +
                (fragment_ ? fragment_->size() : 0) + 16);
    out += scheme_;
    out += ':';
    if (host_) {
        out += "//";
        if (!username_.empty() || !password_.empty()) {
            out += username_;
            if (!password_.empty()) {
                out += ':';
                out += password_;
            }
            out += '@';
        }
        out += *host_;
        if (port_) {
            out += ':';
            out += std::to_string(*port_);
        }
    } else if (!opaque_path_ && path_.starts_with("//")) {
        // Without a host, a path whose first segment is empty would read back as an
        // authority ("web+demo://not-a-host/"); "/." keeps it a path and parses away again.
        out += "/.";
    }
    out += path_;
    if (query_) {
        out += '?';
        out += *query_;
    }
    if (fragment_) {
        out += '#';
        out += *fragment_;
    }
    return out;
}

std::string Url::protocol() const { return scheme_ + ':'; }

std::string Url::username() const { return username_; }

std::string Url::password() const { return password_; }

std::string Url::host() const {
    if (!host_) return {};
    if (!port_) return *host_;
    return *host_ + ':' + std::to_string(*port_);
}

std::string Url::hostname() const { return host_.value_or(std::string()); }

std::string Url::port() const { return port_ ? std::to_string(*port_) : std::string(); }

std::string Url::pathname() const { return path_; }

std::string Url::search() const {
    if (!query_ || query_->empty()) return {};
    return '?' + *query_;
}

std::string Url::hash() const {
    if (!fragment_ || fragment_->empty()) return {};
    return '#' + *fragment_;
}

std::string Url::origin() const {
    if (scheme_ == "blob") {
        // A blob URL's origin is that of the http(s) URL it wraps; anything else is opaque.
        const auto inner = Url::parse(path_);
        if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) {
            return inner->origin();
        }
        return "null";
    }
    if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" ||
        scheme_ == "ftp") {
        std::string out = scheme_ + "://" + host_.value_or(std::string());
        if (port_) {
            out += ':';
            out += std::to_string(*port_);
        }
        return out;
    }
    return "null";
}

}  // namespace platform
