#pragma once
// A parsed absolute URL following the WHATWG URL Standard (basic URL parser and serializer).
// Components are stored as the standard serializes them; the getters mirror the URL API.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace platform {

class Url {
public:
    // Parses `input` (UTF-8) against an optional base. Invalid input, including invalid
    // UTF-8 and oversized text, yields an error; it never throws or crashes.
    static Result<Url> parse(std::string_view input, const Url* base = nullptr);

    // The URL API getters, as the standard defines them.
    std::string href() const;       // full serialization
    std::string protocol() const;   // scheme + ":"
    std::string username() const;
    std::string password() const;
    std::string host() const;       // serialized host + ":port" when a port is set
    std::string hostname() const;   // serialized host ("" when none)
    std::string port() const;       // "" when null or default
    std::string pathname() const;
    std::string search() const;     // "" or "?" + query (empty query gives "")
    std::string hash() const;       // "" or "#" + fragment (empty fragment gives "")
    std::string origin() const;     // "null" for opaque origins

    // Allocation-free views used by hot paths (the trust test).
    std::string_view scheme() const noexcept { return scheme_; }
    bool has_host() const noexcept { return host_.has_value(); }
    // The serialized host: domain, dotted IPv4, "[ipv6]", opaque host or "".
    std::string_view serialized_host() const noexcept {
        return host_ ? std::string_view(*host_) : std::string_view();
    }
    std::optional<std::uint16_t> port_number() const noexcept { return port_; }
    bool is_special() const noexcept;

    friend bool operator==(const Url&, const Url&) = default;

private:
    std::string scheme_;
    std::string username_;
    std::string password_;
    std::optional<std::string> host_;
    std::optional<std::uint16_t> port_;
    bool opaque_path_ = false;
    // The serialized path: "/seg/seg" ("" when empty), or the whole opaque path. Kept as one
    // string so serializing and the pathname getter are plain copies.
    std::string path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;

    friend class UrlParser;
};

}  // namespace platform
