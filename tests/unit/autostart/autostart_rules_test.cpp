/*
 * Runs the login entry rules directly against the in-memory registry store: query, enable, disable
 * and toggle, each through table-driven cases that arrange the registry, call one rule and check
 * its result and the values left behind. The query cases fix how the Run value's type and the
 * approval data decide whether an entry counts as on. The enable and disable cases fix which
 * values are written, deleted or left alone when a key is missing, unwritable or failing. The
 * toggle cases model a menu mark that the menu flips first and the rule's result then corrects.
 */
#include <gtest/gtest.h>

#include <functional>

#include "ext/autostart/autostart_rules.hpp"
#include "in_memory_registry_store.hpp"

namespace {

using namespace autostart_test;
using platform::ext::disable_login_entry;
using platform::ext::enable_login_entry;
using platform::ext::query_login_entry;
using platform::ext::toggle_login_entry;

using Bytes = std::vector<std::uint8_t>;

// The entry name used by every case.
const std::string kName = "Orvane";
// A path containing a space and no extra arguments, so the Run string below is the quoted path
// followed by one space.
const LaunchCommand kCommand{"C:\\Program Files\\Orvane\\Orvane.exe", {}};
const std::string kRunData = "\"C:\\Program Files\\Orvane\\Orvane.exe\" ";
// The approval data that enable writes and that the query treats as on.
const Bytes kEnabledData{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// What the system writes when the user switches an entry off: 03 00 00 00 and a FILETIME.
const Bytes kDisabledByUser{3, 0, 0, 0, 0x10, 0x9B, 0x4C, 0x2E, 0x8F, 0x6A, 0xDA, 0x01};

// Starting point for most cases: a text Run value under kName and an empty approval key, which the
// query reports as on.
Registry registry_with_entry() {
    Registry registry;
    registry.run.values[kName] = string_value(kRunData);
    return registry;
}

// As the cases pin it down, the entry is on only when its Run value exists with one of the three
// string types; given such a value, approval data of eight or more bytes turns it off when any of
// its last eight bytes is non-zero, while shorter, absent or unreadable approval data leaves it
// on. The program path in the Run value is not compared with anything, so an old path still
// counts.
TEST(LoginEntryQuery, FollowsTheRunValueAndTheApprovalRule) {
    struct Case {
        const char* name;
        // Edits the registry_with_entry() state for one case before the query runs.
        std::function<void(Registry&)> arrange;
        std::optional<bool> on;  // nothing: the query fails
    } cases[] = {
        {"Run key cannot be opened", [](Registry& r) { r.run.readable = false; }, std::nullopt},
        {"Run key missing", [](Registry& r) { r.run.exists = false; }, std::nullopt},
        {"no value", [](Registry& r) { r.run.values.clear(); }, false},
        {"value of another name", [](Registry& r) { r.run.values = {{"Other", string_value(kRunData)}}; }, false},
        {"DWORD value", [](Registry& r) { r.run.values[kName] = {ValueType::dword, {}, {1, 0, 0, 0}}; }, false},
        {"binary value", [](Registry& r) { r.run.values[kName] = binary_value({'"', 'x', '"'}); }, false},
        {"string value, no approval key", [](Registry& r) { r.approved.exists = false; }, true},
        {"string value, approval key unreadable",
         [](Registry& r) {
             // Data that would mean off is planted, but an unreadable approval key counts as no
             // approval, so the entry stays on.
             r.approved.values[kName] = binary_value(kDisabledByUser);
             r.approved.readable = false;
         },
         true},
        {"string value, no approval value", [](Registry&) {}, true},
        {"expandable string value", [](Registry& r) { r.run.values[kName] = string_value(kRunData, ValueType::expand_sz); }, true},
        {"multi-string value", [](Registry& r) { r.run.values[kName] = string_value(kRunData, ValueType::multi_sz); }, true},
        {"path of another program still counts",
         [](Registry& r) { r.run.values[kName] = string_value("\"D:\\old\\Orvane.exe\" "); }, true},
        {"approval: the enabled pattern", [](Registry& r) { r.approved.values[kName] = binary_value(kEnabledData); }, true},
        {"approval: switched off by the user", [](Registry& r) { r.approved.values[kName] = binary_value(kDisabledByUser); }, false},
        {"approval: empty", [](Registry& r) { r.approved.values[kName] = binary_value({}); }, true},
        {"approval: 7 bytes, none zero", [](Registry& r) { r.approved.values[kName] = binary_value(Bytes(7, 0xFF)); }, true},
        {"approval: 8 zero bytes", [](Registry& r) { r.approved.values[kName] = binary_value(Bytes(8, 0)); }, true},
        {"approval: 8 bytes, the last one not zero",
         [](Registry& r) { r.approved.values[kName] = binary_value({0, 0, 0, 0, 0, 0, 0, 1}); }, false},
        {"approval: 8 bytes, the first one not zero",
         [](Registry& r) { r.approved.values[kName] = binary_value({1, 0, 0, 0, 0, 0, 0, 0}); }, false},
        {"approval: 12 bytes, non-zero head and zero tail",
         [](Registry& r) { r.approved.values[kName] = binary_value({3, 3, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0}); }, true},
        {"approval: 9 bytes, non-zero head and zero tail",
         [](Registry& r) { r.approved.values[kName] = binary_value({7, 0, 0, 0, 0, 0, 0, 0, 0}); }, true},
        {"approval: 16 bytes, a non-zero byte 8 from the end",
         [](Registry& r) {
             // Of sixteen bytes, indices 8 to 15 are the last eight, so a non-zero byte at index 8
             // turns the entry off.
             Bytes data(16, 0);
             data[8] = 1;
             r.approved.values[kName] = binary_value(data);
         },
         false},
        {"approval: 16 bytes, a non-zero byte 9 from the end",
         [](Registry& r) {
             // Index 7 lies just before the last eight bytes, so this non-zero byte is ignored and
             // the entry stays on, like the nine-byte case with only its first byte set.
             Bytes data(16, 0);
             data[7] = 1;
             r.approved.values[kName] = binary_value(data);
         },
         true},
        {"approved, but no entry",
         [](Registry& r) {
             // Approval data alone makes no entry; without a Run value the query reports off.
             r.run.values.clear();
             r.approved.values[kName] = binary_value(kEnabledData);
         },
         false},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh registry, so one arrangement cannot leak into the next.
        Registry registry = registry_with_entry();
        c.arrange(registry);
        InMemoryRegistryStore store(registry);
        auto on = query_login_entry(store, kName);
        // An empty expectation means the query must fail; among these cases only a missing or
        // unreadable Run key does that, and approval problems never do.
        if (!c.on) {
            EXPECT_FALSE(on) << c.name;
            continue;
        }
        // ASSERT ends the whole test at the first case whose query fails unexpectedly, after
        // printing that case's name and error.
        ASSERT_TRUE(on) << c.name << ": " << on.error().message;
        EXPECT_EQ(*on, *c.on) << c.name;
    }
}

// Enable writes the Run value first and the approval second: when the Run write fails, neither
// value appears, and when the approval write fails, an error comes back with the Run value already
// in place.
TEST(LoginEntryEnable, WritesTheQuotedPathAndApprovesWhereApprovalsCanBeWritten) {
    struct Case {
        const char* name;
        std::function<void(Registry&)> arrange;
        // Path plus extra arguments; for the path "C:\a b\app.exe" with --minimized and x, the Run
        // value becomes that path in quotes followed by " --minimized x".
        LaunchCommand command;
        bool succeeds;
        std::optional<RegistryValue> run_value;  // afterwards
        std::optional<RegistryValue> approval;   // afterwards
        // Defaults to true, so only the case with a missing approval key needs to state it.
        bool approval_key_exists = true;
    } cases[] = {
        {"first time", [](Registry&) {}, kCommand, true, string_value(kRunData), binary_value(kEnabledData)},
        {"with extra arguments", [](Registry&) {}, LaunchCommand{"C:\\a b\\app.exe", {"--minimized", "x"}}, true,
         string_value("\"C:\\a b\\app.exe\" --minimized x"), binary_value(kEnabledData)},
        {"replaces a value of another type", [](Registry& r) { r.run.values[kName] = {ValueType::dword, {}, {1, 0, 0, 0}}; },
         kCommand, true, string_value(kRunData), binary_value(kEnabledData)},
        {"rewrites both values of an entry the user switched off",
         [](Registry& r) {
             // An older program path and a switched-off approval are both overwritten, so enabling
             // again turns the entry back on.
             r.run.values[kName] = string_value("\"D:\\old\\Orvane.exe\" ");
             r.approved.values[kName] = binary_value(kDisabledByUser);
         },
         kCommand, true, string_value(kRunData), binary_value(kEnabledData)},
        {"approval key missing: not created", [](Registry& r) { r.approved.exists = false; }, kCommand, true,
         string_value(kRunData), std::nullopt, false},
        {"approval key not writable: left alone",
         [](Registry& r) {
             // An approval key that cannot be opened for writing is skipped without error, so the
             // switched-off data survives while the Run value is rewritten.
             r.approved.writable = false;
             r.approved.values[kName] = binary_value(kDisabledByUser);
         },
         kCommand, true, string_value(kRunData), binary_value(kDisabledByUser)},
        {"approval write fails: an error, though the entry is written", [](Registry& r) { r.approved.writes_fail = true; },
         kCommand, false, string_value(kRunData), std::nullopt},
        {"Run key cannot be opened for writing", [](Registry& r) { r.run.writable = false; }, kCommand, false, std::nullopt,
         std::nullopt},
        {"Run value cannot be written", [](Registry& r) { r.run.writes_fail = true; }, kCommand, false, std::nullopt,
         std::nullopt},
    };
    for (const auto& c : cases) {
        // Unlike the query test, each case starts from an empty registry, so any Run value found
        // afterwards is one that enable wrote.
        Registry registry;
        c.arrange(registry);
        InMemoryRegistryStore store(registry);
        EXPECT_EQ(enable_login_entry(store, kName, c.command).has_value(), c.succeeds) << c.name;
        auto run = registry.run.values.find(kName);
        // A missing value becomes nullopt, so absence and content are checked in one comparison.
        EXPECT_EQ(run == registry.run.values.end() ? std::nullopt : std::optional(run->second), c.run_value) << c.name;
        auto approval = registry.approved.values.find(kName);
        EXPECT_EQ(approval == registry.approved.values.end() ? std::nullopt : std::optional(approval->second), c.approval)
            << c.name;
        // Confirms that enable never creates a missing approval key.
        EXPECT_EQ(registry.approved.exists, c.approval_key_exists) << c.name;
    }
}

// Disable touches only the Run value; the approval value set before each case must be unchanged,
// whatever the outcome.
TEST(LoginEntryDisable, DeletesTheRunValueAndLeavesTheApproval) {
    struct Case {
        const char* name;
        std::function<void(Registry&)> arrange;
        bool succeeds;
        // Whether the Run value still exists afterwards: failures to open or to delete leave it in
        // place, and an absent value stays absent.
        bool run_value_left;
    } cases[] = {
        {"entry present", [](Registry&) {}, true, false},
        {"no entry: an error", [](Registry& r) { r.run.values.clear(); }, false, false},
        {"Run key cannot be opened for writing", [](Registry& r) { r.run.writable = false; }, false, true},
        {"Run value cannot be deleted", [](Registry& r) { r.run.writes_fail = true; }, false, true},
    };
    for (const auto& c : cases) {
        Registry registry = registry_with_entry();
        // The approval is set to the enabled pattern so that any change to it by disable would
        // show.
        registry.approved.values[kName] = binary_value(kEnabledData);
        c.arrange(registry);
        InMemoryRegistryStore store(registry);
        EXPECT_EQ(disable_login_entry(store, kName).has_value(), c.succeeds) << c.name;
        EXPECT_EQ(registry.run.values.contains(kName), c.run_value_left) << c.name;
        EXPECT_EQ(registry.approved.values.at(kName), binary_value(kEnabledData)) << c.name;
    }
}

// The menu item's mark, as the menu facility and the shell move it: a selection flips it, and
// the shell then sets it to the toggle's new state, or leaves it when the toggle failed.
struct Mark {
    bool checked = false;
    void select_and_toggle(InMemoryRegistryStore& store) {
        // The menu flips the mark before the rule runs; on success the mark is overwritten with
        // the state the store moved to, and on failure the flipped value stays.
        checked = !checked;
        if (auto state = toggle_login_entry(store, kName, kCommand)) checked = *state;
    }
};

// Toggle reads the store to choose its direction, so a mark out of step with the store is
// corrected: a checked mark over a missing entry ends checked with the entry written, and an
// unchecked mark over an existing entry ends unchecked with it deleted.
TEST(LoginEntryToggle, MovesTheStoreToTheOppositeOfWhatItHoldsNowWhateverTheMarkShows) {
    struct Case {
        const char* name;
        bool mark_before;
        std::function<void(Registry&)> arrange;
        bool mark_after;
        bool entry_after;
    } cases[] = {
        {"off: enables and checks", false, [](Registry& r) { r.run.values.clear(); }, true, true},
        {"on: disables and unchecks", true, [](Registry&) {}, false, false},
        {"switched off by the user: enables again", false,
         [](Registry& r) { r.approved.values[kName] = binary_value(kDisabledByUser); }, true, true},
        {"removed behind a checked mark: enables, the item ends checked", true, [](Registry& r) { r.run.values.clear(); },
         true, true},
        {"added behind an unchecked mark: disables, the item ends unchecked", false, [](Registry&) {}, false, false},
        {"unreadable Run key counts as off: enables", false, [](Registry& r) {
             // The query fails on the unreadable key, toggle treats that as off and enables, and
             // the write succeeds because the key is still writable.
             r.run.values.clear();
             r.run.readable = false;
         },
         true, true},
        {"failing write: the mark stays as the menu flipped it", false,
         [](Registry& r) {
             // Toggle tries to enable, the write fails, and the mark keeps the menu's flip to
             // checked although no entry exists.
             r.run.values.clear();
             r.run.writes_fail = true;
         },
         true, false},
        {"failing delete: the mark stays as the menu flipped it", true, [](Registry& r) { r.run.writable = false; }, false,
         true},
        {"failing approval write: an error although the entry is written", false,
         [](Registry& r) {
             // The Run value is written before the approval write fails, so the entry exists, yet
             // the mark is checked only by the menu's flip because toggle returned an error.
             r.run.values.clear();
             r.approved.writes_fail = true;
         },
         true, true},
    };
    for (const auto& c : cases) {
        Registry registry = registry_with_entry();
        c.arrange(registry);
        InMemoryRegistryStore store(registry);
        // The mark starts from the case's value, not from the store, so the cases above can set
        // the two out of step.
        Mark mark{c.mark_before};
        mark.select_and_toggle(store);
        EXPECT_EQ(mark.checked, c.mark_after) << c.name;
        EXPECT_EQ(registry.run.values.contains(kName), c.entry_after) << c.name;
    }
}

// Starting from an empty registry, each toggle must return the state the next query reads back:
// on, off, on. The entry is left on, so the final toggle tries to delete it.
TEST(LoginEntryToggle, ReportsTheNewStateOrTheErrorOfTheChange) {
    Registry registry;
    InMemoryRegistryStore store(registry);
    for (bool expected : {true, false, true}) {
        auto state = toggle_login_entry(store, kName, kCommand);
        ASSERT_TRUE(state) << state.error().message;
        EXPECT_EQ(*state, expected);
        auto on = query_login_entry(store, kName);
        ASSERT_TRUE(on);
        EXPECT_EQ(*on, expected);
    }
    registry.run.writable = false;
    auto failed = toggle_login_entry(store, kName, kCommand);
    ASSERT_FALSE(failed);
    // With the Run key unwritable, the store's error text comes back unchanged from toggle.
    EXPECT_EQ(failed.error().message, "cannot open the Run key for writing");
}

}  // namespace
