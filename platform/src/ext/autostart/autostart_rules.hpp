#pragma once
// Query, enable, disable and toggle of the login entry, on any store with the registry's
// semantics.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "login_entry_store.hpp"

namespace platform::ext {

// Approved unless the data is at least 8 bytes long and one of its last 8 bytes is not zero;
// no data at all counts as approved.
bool approval_allows_start(const std::optional<std::vector<std::uint8_t>>& data);

// The Run value's data: the quoted program path, one space, the arguments joined by spaces.
std::string run_command_line(const LaunchCommand& command);

// On when a text entry exists and is approved. An error only when the entries cannot be read.
// The entry's command is not compared with the running program.
Result<bool> query_login_entry(const LoginEntryStore& store, std::string_view name);

// Writes the entry, then approves it where approvals can be written.
Result<void> enable_login_entry(LoginEntryStore& store, std::string_view name, const LaunchCommand& command);

// Removes the entry and leaves its approval as it is.
Result<void> disable_login_entry(LoginEntryStore& store, std::string_view name);

// Moves the entry to the opposite of what the store holds now (a failed query counts as off),
// whatever a menu mark shows. Returns the new state, or the error of the change, in which case
// the caller leaves its mark alone.
Result<bool> toggle_login_entry(LoginEntryStore& store, std::string_view name, const LaunchCommand& command);

}  // namespace platform::ext
