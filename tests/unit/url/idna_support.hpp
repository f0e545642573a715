#pragma once
// Where the system offers no IDNA library (Windows before 1903, Wine), every international host
// is refused outright: never trusted, never handed to another program. Tests written for a
// platform with IDNA treat such a refusal as the one right answer there.

#include "platform/url.hpp"
#include "url/idna.hpp"

namespace url_test {

inline bool refused_for_want_of_idna(const platform::Result<platform::Url>& url) {
    return !url && url.error().message.starts_with(platform::url_detail::kIdnaUnavailable);
}

}  // namespace url_test
