#pragma once
// The URL Standard's basic URL parser as a state machine over UTF-8 bytes. Internal to the
// url library; callers use Url::parse.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "platform/url.hpp"

namespace platform {

class UrlParser {
public:
    static Result<Url> parse(std::string_view input, const Url* base);

private:
    enum class State {
        SchemeStart,
        Scheme,
        NoScheme,
        SpecialRelativeOrAuthority,
        PathOrAuthority,
        Relative,
        RelativeSlash,
        SpecialAuthoritySlashes,
        SpecialAuthorityIgnoreSlashes,
        Authority,
        Host,
        Port,
        File,
        FileSlash,
        FileHost,
        PathStart,
        Path,
        OpaquePath,
        Query,
        Fragment,
    };

    // End of input, as the "c" of the state machine.
    static constexpr int kEof = -1;

    UrlParser(std::string_view input, const Url* base) : input_(input), base_(base) {}

    Result<Url> run();
    Result<void> step(int c);

    Result<void> scheme_start(int c);
    Result<void> scheme(int c);
    Result<void> no_scheme(int c);
    Result<void> special_relative_or_authority(int c);
    Result<void> path_or_authority(int c);
    Result<void> relative(int c);
    Result<void> relative_slash(int c);
    Result<void> special_authority_slashes(int c);
    Result<void> special_authority_ignore_slashes(int c);
    Result<void> authority(int c);
    Result<void> host(int c);
    Result<void> port(int c);
    Result<void> file(int c);
    Result<void> file_slash(int c);
    Result<void> file_host(int c);
    Result<void> path_start(int c);
    Result<void> path(int c);
    Result<void> opaque_path(int c);
    Result<void> query(int c);
    Result<void> fragment(int c);

    void set_scheme(std::string scheme);
    void copy_authority_from_base();
    bool remaining_starts_with(std::string_view prefix) const noexcept;
    bool rest_starts_with_windows_drive_letter() const noexcept;
    void shorten_path();
    void append_path_segment(std::string_view segment);
    void begin_query();
    void begin_fragment();

    std::string_view input_;  // already trimmed and stripped of tabs and newlines
    const Url* base_;
    Url url_;
    State state_ = State::SchemeStart;
    std::string buffer_;
    std::ptrdiff_t pointer_ = 0;
    bool special_ = false;
    bool at_sign_seen_ = false;
    bool inside_brackets_ = false;
    bool password_token_seen_ = false;
};

}  // namespace platform
