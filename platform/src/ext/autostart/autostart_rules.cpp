#include "autostart_rules.hpp"

#include <algorithm>

namespace platform::ext {

bool approval_allows_start(const std::optional<std::vector<std::uint8_t>>& data) {
    if (!data || data->size() < 8) return true;
    return std::all_of(data->end() - 8, data->end(), [](std::uint8_t byte) { return byte == 0; });
}

std::string run_command_line(const LaunchCommand& command) {
    std::string line = "\"" + command.executable + "\" ";
    for (std::size_t i = 0; i < command.args.size(); ++i) {
        if (i > 0) line += ' ';
        line += command.args[i];
    }
    return line;
}

Result<bool> query_login_entry(const LoginEntryStore& store, std::string_view name) {
    auto entry = store.read_entry(name);
    if (!entry) return std::unexpected(entry.error());
    if (*entry != EntryKind::text) return false;
    return approval_allows_start(store.read_approval(name));
}

Result<void> enable_login_entry(LoginEntryStore& store, std::string_view name, const LaunchCommand& command) {
    if (auto written = store.write_entry(name, command); !written) return written;
    auto approved = store.write_approval(name, kApprovedData);
    if (!approved) return std::unexpected(approved.error());
    return {};
}

Result<void> disable_login_entry(LoginEntryStore& store, std::string_view name) { return store.delete_entry(name); }

Result<bool> toggle_login_entry(LoginEntryStore& store, std::string_view name, const LaunchCommand& command) {
    auto on = query_login_entry(store, name);
    if (on && *on) {
        if (auto disabled = disable_login_entry(store, name); !disabled) return std::unexpected(disabled.error());
        return false;
    }
    if (auto enabled = enable_login_entry(store, name, command); !enabled) return std::unexpected(enabled.error());
    return true;
}

}  // namespace platform::ext
