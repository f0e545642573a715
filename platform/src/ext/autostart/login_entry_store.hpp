#pragma once
// Where the login entry and its approval live. The rules of the extension (autostart_rules)
// follow the Windows registry: a Run value that starts the program, and a StartupApproved value
// whose data says whether the user lets it start. Each system maps its own facility onto those
// two values: the registry on Windows, an XDG autostart entry on Linux.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace platform::ext {

// What the entry starts: the program's full path and its extra arguments.
struct LaunchCommand {
    std::string executable;
    std::vector<std::string> args;
};

enum class EntryKind {
    absent,  // no entry, or one that cannot be read
    text,    // an entry of the kind the store writes (a string value on Windows)
    other,   // something else under the same name
};

enum class ApprovalWrite {
    written,
    no_place,  // approvals cannot be opened for writing here; nothing was written or created
};

// The approval data written when enabling: approved to start.
inline constexpr std::array<std::uint8_t, 12> kApprovedData{0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// What a store reports for an entry the user switched off. The system keeps the time of the
// switch in the last 8 bytes, so any non-zero tail means off.
inline constexpr std::array<std::uint8_t, 12> kSwitchedOffData{0x03, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0};

class LoginEntryStore {
public:
    virtual ~LoginEntryStore() = default;

    // An error only when the entries cannot be opened for reading at all.
    virtual Result<EntryKind> read_entry(std::string_view name) const = 0;
    // Writes or replaces the entry; an error when the entries cannot be opened for writing or
    // the write fails.
    virtual Result<void> write_entry(std::string_view name, const LaunchCommand& command) = 0;
    // Removes the entry; an error when the entries cannot be opened for writing, when the
    // removal fails, and when there is no entry to remove.
    virtual Result<void> delete_entry(std::string_view name) = 0;
    // The approval data kept for the entry; nothing when there is none or it cannot be read.
    virtual std::optional<std::vector<std::uint8_t>> read_approval(std::string_view name) const = 0;
    // Records approval data for the entry; an error when the write itself fails.
    virtual Result<ApprovalWrite> write_approval(std::string_view name, std::span<const std::uint8_t> data) = 0;
};

// This system's store for the current user (one adapter file per OS).
std::unique_ptr<LoginEntryStore> make_system_login_entry_store();

// The path of the running program as the system reports it (one adapter file per OS).
Result<std::string> current_executable_path();

}  // namespace platform::ext
