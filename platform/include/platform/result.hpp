#pragma once
// Fallible operations return Result<T>: a value or an Error with a displayable message.
// No exceptions cross the platform's API.

#include <expected>
#include <string>
#include <utility>

namespace platform {

struct Error {
    std::string message;
};

template <class T = void>
using Result = std::expected<T, Error>;

// Builds the error branch of any Result.
inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected(Error{std::move(message)});
}

// Marks a deliberately dropped error. Handlers drop the errors of show, hide, focus,
// script evaluation and opening a URL on purpose; this says so where it happens.
template <class T>
void drop_error(const Result<T>&) noexcept {}

}  // namespace platform
