#include "registry_login_entry_store_windows.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "autostart_rules.hpp"
#include "os/system_error_windows.hpp"
#include "os/utf16_windows.hpp"

namespace platform::ext {
namespace {

// Approval data is 12 bytes; anything past this is not ours to read and counts as unreadable.
constexpr DWORD kMaxApprovalBytes = 1024 * 1024;

// Owns one open registry key; closes it once.
class UniqueKey {
public:
    UniqueKey() = default;
    ~UniqueKey() { reset(); }
    UniqueKey(UniqueKey&& other) noexcept : key_(std::exchange(other.key_, nullptr)) {}
    UniqueKey& operator=(UniqueKey&& other) noexcept {
        if (this != &other) {
            reset();
            key_ = std::exchange(other.key_, nullptr);
        }
        return *this;
    }
    UniqueKey(const UniqueKey&) = delete;
    UniqueKey& operator=(const UniqueKey&) = delete;

    HKEY get() const noexcept { return key_; }
    HKEY* out() noexcept {
        reset();
        return &key_;
    }
    void reset() noexcept {
        if (key_) ::RegCloseKey(key_);
        key_ = nullptr;
    }

private:
    HKEY key_ = nullptr;
};

std::string key_text(const wchar_t* path) { return os::to_utf8(path); }

// Never creates the key: a key that is not there is an answer, not something to make.
LSTATUS open_key(HKEY root, const wchar_t* path, REGSAM access, UniqueKey& key) {
    return ::RegOpenKeyExW(root, path, 0, access, key.out());
}

// A value name the registry can hold as given: the empty name is the key's default value, and
// a NUL would cut the name short.
std::optional<std::wstring> value_name(std::string_view name) {
    if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
    return os::to_utf16(name);
}

Error bad_name(std::string_view name) {
    return Error{"launch at login: \"" + std::string(name) + "\" cannot name a registry value"};
}

class RegistryLoginEntryStore final : public LoginEntryStore {
public:
    explicit RegistryLoginEntryStore(HKEY root) : root_(root) {}

    Result<EntryKind> read_entry(std::string_view name) const override {
        UniqueKey run;
        if (LSTATUS status = open_key(root_, kRunKey, KEY_READ, run); status != ERROR_SUCCESS) {
            return fail(os::system_error_text("launch at login: cannot open " + key_text(kRunKey) + " for reading",
                                              static_cast<DWORD>(status)));
        }
        const auto wide = value_name(name);
        if (!wide) return EntryKind::absent;
        // Only the kind matters: the command is not compared with the running program.
        DWORD type = REG_NONE;
        const LSTATUS status = ::RegQueryValueExW(run.get(), wide->c_str(), nullptr, &type, nullptr, nullptr);
        if (status != ERROR_SUCCESS) return EntryKind::absent;
        if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) return EntryKind::text;
        return EntryKind::other;
    }

    Result<void> write_entry(std::string_view name, const LaunchCommand& command) override {
        const auto wide = value_name(name);
        if (!wide) return std::unexpected(bad_name(name));
        const std::string line = run_command_line(command);
        if (line.find('\0') != std::string::npos) return fail("launch at login: the command holds a NUL character");
        // REG_SZ data: UTF-16 with its NUL, counted in bytes.
        const std::wstring data = os::to_utf16(line);
        const std::size_t bytes = (data.size() + 1) * sizeof(wchar_t);
        if (bytes > std::numeric_limits<DWORD>::max()) return fail("launch at login: the command is too long");

        UniqueKey run;
        if (LSTATUS status = open_key(root_, kRunKey, KEY_SET_VALUE, run); status != ERROR_SUCCESS) {
            return fail(os::system_error_text("launch at login: cannot open " + key_text(kRunKey) + " for writing",
                                              static_cast<DWORD>(status)));
        }
        const LSTATUS status = ::RegSetValueExW(run.get(), wide->c_str(), 0, REG_SZ,
                                                reinterpret_cast<const BYTE*>(data.c_str()), static_cast<DWORD>(bytes));
        if (status != ERROR_SUCCESS) {
            return fail(os::system_error_text("launch at login: cannot write the entry " + std::string(name),
                                              static_cast<DWORD>(status)));
        }
        return {};
    }

    Result<void> delete_entry(std::string_view name) override {
        const auto wide = value_name(name);
        if (!wide) return std::unexpected(bad_name(name));
        UniqueKey run;
        if (LSTATUS status = open_key(root_, kRunKey, KEY_SET_VALUE, run); status != ERROR_SUCCESS) {
            return fail(os::system_error_text("launch at login: cannot open " + key_text(kRunKey) + " for writing",
                                              static_cast<DWORD>(status)));
        }
        const LSTATUS status = ::RegDeleteValueW(run.get(), wide->c_str());
        if (status == ERROR_FILE_NOT_FOUND) return fail("launch at login: there is no entry " + std::string(name));
        if (status != ERROR_SUCCESS) {
            return fail(os::system_error_text("launch at login: cannot delete the entry " + std::string(name),
                                              static_cast<DWORD>(status)));
        }
        return {};
    }

    std::optional<std::vector<std::uint8_t>> read_approval(std::string_view name) const override {
        const auto wide = value_name(name);
        if (!wide) return std::nullopt;
        UniqueKey approved;
        if (open_key(root_, kStartupApprovedKey, KEY_READ, approved) != ERROR_SUCCESS) return std::nullopt;
        // Another program may rewrite the value between asking its size and reading it.
        for (int attempt = 0; attempt < 4; ++attempt) {
            DWORD size = 0;
            LSTATUS status = ::RegQueryValueExW(approved.get(), wide->c_str(), nullptr, nullptr, nullptr, &size);
            if (status != ERROR_SUCCESS || size > kMaxApprovalBytes) return std::nullopt;
            // Never a null buffer: with one the call reports the size again instead of reading.
            std::vector<std::uint8_t> data(size == 0 ? 1 : size);
            DWORD got = static_cast<DWORD>(data.size());
            status = ::RegQueryValueExW(approved.get(), wide->c_str(), nullptr, nullptr, data.data(), &got);
            if (status == ERROR_MORE_DATA) continue;
            if (status != ERROR_SUCCESS || got > data.size()) return std::nullopt;
            data.resize(got);
            return data;
        }
        return std::nullopt;
    }

    Result<ApprovalWrite> write_approval(std::string_view name, std::span<const std::uint8_t> data) override {
        const auto wide = value_name(name);
        if (!wide) return std::unexpected(bad_name(name));
        if (data.size() > kMaxApprovalBytes) return fail("launch at login: the approval data is too long");
        UniqueKey approved;
        // Missing or closed to us: enabling goes on without an approval, and the key is left
        // to the system to make.
        if (open_key(root_, kStartupApprovedKey, KEY_SET_VALUE, approved) != ERROR_SUCCESS) {
            return ApprovalWrite::no_place;
        }
        const LSTATUS status = ::RegSetValueExW(approved.get(), wide->c_str(), 0, REG_BINARY, data.data(),
                                                static_cast<DWORD>(data.size()));
        if (status != ERROR_SUCCESS) {
            return fail(os::system_error_text("launch at login: cannot write the approval of " + std::string(name),
                                              static_cast<DWORD>(status)));
        }
        return ApprovalWrite::written;
    }

private:
    HKEY root_;
};

}  // namespace

std::unique_ptr<LoginEntryStore> make_registry_login_entry_store(HKEY root) {
    return std::make_unique<RegistryLoginEntryStore>(root);
}

std::unique_ptr<LoginEntryStore> make_system_login_entry_store() {
    return make_registry_login_entry_store(HKEY_CURRENT_USER);
}

}  // namespace platform::ext
