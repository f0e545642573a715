/*
 * Implements the login entry store interface over a Registry struct that the test owns, so rules
 * run against it change plain maps that the test arranges before a call and inspects after. Each
 * method checks the key's exists flag together with readable or writable first, then writes_fail,
 * and only then touches the value map. Failures to open or change the Run key come back as errors,
 * while approval reads and writes report an absent or unwritable key as nullopt or no_place
 * instead of failing.
 */
#pragma once
// A login entry store that behaves like the current user's registry: a Run key with typed
// values and a StartupApproved key with binary data. Keys can be made missing, unreadable or
// unwritable, and writes can be made to fail, one by one.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ext/autostart/autostart_rules.hpp"
#include "ext/autostart/login_entry_store.hpp"

namespace autostart_test {

using platform::Result;
using platform::ext::ApprovalWrite;
using platform::ext::EntryKind;
using platform::ext::LaunchCommand;

// The value types the store tells apart; the three string types all read back as text entries.
enum class ValueType { sz, expand_sz, multi_sz, binary, dword };

struct RegistryValue {
    ValueType type = ValueType::sz;
    std::string text;                // string types
    std::vector<std::uint8_t> data;  // binary and dword
    // Defaulted equality compares type, text and data, so a plain string and an expandable string
    // with the same text are unequal.
    friend bool operator==(const RegistryValue&, const RegistryValue&) = default;
};

// exists and readable gate reading, exists and writable gate opening for writes, and writes_fail
// is checked only once the key has opened.
struct RegistryKey {
    bool exists = true;
    bool readable = true;
    bool writable = true;
    bool writes_fail = false;  // opened for writing, but setting or deleting a value fails
    // std::less<> lets find take a string_view directly without building a std::string.
    std::map<std::string, RegistryValue, std::less<>> values;
};

// Builds a value of any string type from text, with empty data.
inline RegistryValue string_value(std::string text, ValueType type = ValueType::sz) { return {type, std::move(text), {}}; }
inline RegistryValue binary_value(std::vector<std::uint8_t> data) { return {ValueType::binary, {}, std::move(data)}; }

struct Registry {
    RegistryKey run;
    RegistryKey approved;
};

class InMemoryRegistryStore final : public platform::ext::LoginEntryStore {
public:
    // Holds a reference, so the Registry must outlive the store; every change lands in the test's
    // own object.
    explicit InMemoryRegistryStore(Registry& registry) : registry_(registry) {}

    Result<EntryKind> read_entry(std::string_view name) const override {
        const RegistryKey& run = registry_.run;
        // A missing key and an unreadable one give the same error.
        if (!run.exists || !run.readable) return platform::fail("cannot open the Run key");
        auto it = run.values.find(name);
        // An absent value is a normal result, not an error.
        if (it == run.values.end()) return EntryKind::absent;
        switch (it->second.type) {
            case ValueType::sz:
            case ValueType::expand_sz:
            case ValueType::multi_sz: return EntryKind::text;
            // Binary and DWORD values exist but are reported as other, not as text entries.
            default: return EntryKind::other;
        }
    }
    Result<void> write_entry(std::string_view name, const LaunchCommand& command) override {
        RegistryKey& run = registry_.run;
        if (!run.exists || !run.writable) return platform::fail("cannot open the Run key for writing");
        // The failure is checked before the value is set, so a failing write leaves any old value
        // in place.
        if (run.writes_fail) return platform::fail("cannot set the Run value");
        // run_command_line forms the stored text, so the value reads back exactly as the rules
        // would produce it.
        run.values[std::string(name)] = string_value(platform::ext::run_command_line(command));
        return {};
    }
    Result<void> delete_entry(std::string_view name) override {
        RegistryKey& run = registry_.run;
        if (!run.exists || !run.writable) return platform::fail("cannot open the Run key for writing");
        if (run.writes_fail) return platform::fail("cannot delete the Run value");
        auto it = run.values.find(name);
        // Deleting an absent value fails, which is the error disable reports for a missing entry.
        if (it == run.values.end()) return platform::fail("the Run value does not exist");
        run.values.erase(it);
        return {};
    }
    std::optional<std::vector<std::uint8_t>> read_approval(std::string_view name) const override {
        const RegistryKey& approved = registry_.approved;
        // Missing and unreadable approval keys both look like no approval value.
        if (!approved.exists || !approved.readable) return std::nullopt;
        auto it = approved.values.find(name);
        if (it == approved.values.end()) return std::nullopt;
        // Binary and DWORD data come back as stored; a string value comes back as the bytes of its
        // text.
        return it->second.type == ValueType::binary || it->second.type == ValueType::dword
                   ? it->second.data
                   : std::vector<std::uint8_t>(it->second.text.begin(), it->second.text.end());
    }
    Result<ApprovalWrite> write_approval(std::string_view name, std::span<const std::uint8_t> data) override {
        RegistryKey& approved = registry_.approved;
        // A missing or unwritable key is reported as no_place rather than as an error and is never
        // created.
        if (!approved.exists || !approved.writable) return ApprovalWrite::no_place;
        // Only a key that opened for writing can fail the write itself.
        if (approved.writes_fail) return platform::fail("cannot set the approval value");
        approved.values[std::string(name)] = binary_value({data.begin(), data.end()});
        return ApprovalWrite::written;
    }

private:
    Registry& registry_;
};

}  // namespace autostart_test
