/*
 * Tests the XDG login-entry store against a fresh temporary config folder, where the entry for a
 * name is the file autostart/<name>.desktop beneath the config home. Enabling and toggling write
 * that file, the query reads it, disabling removes it, and approvals flip only its autostart
 * switch. The tests check the exact text and file modes, how a real session would launch the Exec
 * line through GIO, how foreign or broken entries read, and which names and places are refused.
 * Two more tests cover how the config home is found and the Autostart extension built into an app.
 */
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "ext/autostart/autostart_rules.hpp"
#include "ext/autostart/xdg_login_entry_store_linux.hpp"
#include "platform/builder.hpp"
#include "platform/ext/autostart.hpp"
#include "platform/mock.hpp"

namespace {

namespace fs = std::filesystem;
using platform::ext::ApprovalWrite;
using platform::ext::LaunchCommand;
using platform::ext::LoginEntryStore;

// The entry name, which also names the file: Orvane.desktop.
const std::string kName = "Orvane";
// A program that exists on any usual system, so the store's check that the session could start it
// passes.
const LaunchCommand kCommand{"/usr/bin/env", {}};
// What the store writes when no entry exists: the program path in double quotes, and the switch
// set to true.
const std::string kFreshEntry =
    "[Desktop Entry]\nType=Application\nName=Orvane\nExec=\"/usr/bin/env\"\nX-GNOME-Autostart-enabled=true\n";

// Binary mode keeps bytes exact. A missing file reads as empty text, because nothing is extracted
// into the stream.
std::string read_text(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Creates missing parent folders first, so tests can place an entry where the store has made
// nothing yet.
void write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Keeps only the permission bits, so a folder with mode 040700 gives 0700.
unsigned mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777u;
}

class XdgLoginEntryStoreTest : public ::testing::Test {
protected:
    // mkdtemp fills in the XXXXXX in place. Only the root exists afterwards, so the store itself
    // must create config/autostart when it first writes.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "orvane-autostart-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        config_home = root / "config";
        folder = config_home / "autostart";
        entry = folder / "Orvane.desktop";
        store = platform::ext::make_xdg_login_entry_store(config_home.string());
    }
    void TearDown() override { fs::remove_all(root); }

    // Records a test failure when the query errors and then returns false, so tests can compare
    // plain bools.
    bool query() {
        auto on = platform::ext::query_login_entry(*store, kName);
        EXPECT_TRUE(on) << (on ? "" : on.error().message);
        return on && *on;
    }

    fs::path root, config_home, folder, entry;
    std::unique_ptr<LoginEntryStore> store;
};

// Covers the full cycle: off while nothing exists, enable, on, disable, off, and a second disable
// that fails with a message.
TEST_F(XdgLoginEntryStoreTest, EnablingWritesTheEntryTheQueryReadsItAndDisablingRemovesIt) {
    EXPECT_FALSE(query());
    EXPECT_FALSE(fs::exists(config_home)) << "asking writes nothing";

    ASSERT_TRUE(platform::ext::enable_login_entry(*store, kName, kCommand));
    EXPECT_EQ(read_text(entry), kFreshEntry);
    // The mkdtemp root is not checked; only the autostart folder the store created must be 0700.
    EXPECT_EQ(mode_of(folder), 0700u) << "folders we create are the user's alone";
    EXPECT_EQ(mode_of(entry), 0644u);
    EXPECT_TRUE(query());

    ASSERT_TRUE(platform::ext::disable_login_entry(*store, kName));
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_FALSE(query());
    auto again = platform::ext::disable_login_entry(*store, kName);
    ASSERT_FALSE(again);
    EXPECT_NE(again.error().message.find("there is no entry"), std::string::npos) << again.error().message;
    // The folder stays after the entry goes, and it must be empty, so a write through a temporary
    // file must have renamed or removed it.
    EXPECT_TRUE(fs::is_empty(folder)) << "no temporary file is left behind";
}

// Runs the entry the way a session does at login, through GIO's desktop-entry launcher, and
// returns the command line the started program received.
std::vector<std::string> launch_entry(const fs::path& entry_path, const fs::path& out) {
    // GIO reads the entry as a session would, so quoting errors in Exec show up as a wrong
    // argument list.
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry_path.c_str());
    EXPECT_NE(info, nullptr) << "GIO does not accept " << entry_path;
    if (!info) return {};
    GAppLaunchContext* context = g_app_launch_context_new();
    // The launched script reads ARGS_OUT to know where to write. It is set only in the launch
    // context, not in this process.
    g_app_launch_context_setenv(context, "ARGS_OUT", out.c_str());
    GError* error = nullptr;
    const gboolean launched = g_app_info_launch(G_APP_INFO(info), nullptr, context, &error);
    EXPECT_TRUE(launched) << (error ? error->message : "");
    g_clear_error(&error);
    g_object_unref(context);
    g_object_unref(info);
    if (!launched) return {};
    // The program writes its file in one rename; wait for it (bounded, it is a tiny script).
    for (int i = 0; i < 3000 && !fs::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::vector<std::string> args;
    std::istringstream lines(read_text(out));
    // One argument per line, in the order the script printed them: $0 first, then each argument.
    for (std::string line; std::getline(lines, line);) args.push_back(line);
    return args;
}

TEST_F(XdgLoginEntryStoreTest, TheExecLineStartsExactlyTheProgramWithItsArgumentsWhateverThePathHolds) {
    // The folder name holds spaces, both quote kinds, $, a backtick, a backslash, shell operators,
    // % signs and field codes such as %u. Each must pass through the Exec line literally.
    const fs::path dir = root / "we ird \"q\" $HOME `id` back\\slash 'sq' ;&|*~ <># 100% %u %%";
    const fs::path program = dir / "orvane desktop";
    fs::create_directories(dir);
    // printf writes $0 and each argument on its own line to a .tmp file, then mv moves it into
    // place, so the poll never sees a half-written file.
    write_text(program, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$ARGS_OUT.tmp\" && mv \"$ARGS_OUT.tmp\" \"$ARGS_OUT\"\n");
    // owner_all makes the script executable so GIO can start it.
    fs::permissions(program, fs::perms::owner_all);
    const LaunchCommand command{program.string(), {"--flag", "two words", "%u", "100%", "$HOME", "a\\b", "\"q\""}};

    ASSERT_TRUE(platform::ext::enable_login_entry(*store, kName, command));
    EXPECT_TRUE(query());
    // $0 is the full program path, so the quoted path reached exec unchanged.
    const std::vector<std::string> expected{program.string(), "--flag", "two words", "%u", "100%", "$HOME", "a\\b", "\"q\""};
    EXPECT_EQ(launch_entry(entry, root / "args"), expected) << read_text(entry);
}

TEST_F(XdgLoginEntryStoreTest, AProgramNoLoginEntryCanNameIsRefusedAndNothingIsWritten) {
    // 0xe9 on its own is not valid UTF-8, so no entry's Exec line can hold this path.
    const fs::path program = root / "caf\xe9" / "orvane-desktop";  // Latin-1, not UTF-8
    write_text(program, "#!/bin/sh\n");
    fs::permissions(program, fs::perms::owner_all);
    auto enabled = platform::ext::enable_login_entry(*store, kName, LaunchCommand{program.string(), {}});
    ASSERT_FALSE(enabled);
    EXPECT_EQ(enabled.error().message,
              "launch at login: the program path is not valid UTF-8, which a login entry cannot name");
    // A program that does not exist is refused before writing, with the path quoted in the
    // message.
    auto missing = platform::ext::enable_login_entry(*store, kName, LaunchCommand{(root / "gone").string(), {}});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message,
              "launch at login: the session could not start \"" + (root / "gone").string() + "\" from a login entry");
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_FALSE(query());
}

TEST_F(XdgLoginEntryStoreTest, AnEntrySwitchedOffOrNotOursReadsAsOffAndTheToggleRewritesItOn) {
    const std::string head = "[Desktop Entry]\nType=Application\nName=Orvane\nExec=/usr/bin/orvane\n";
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> arrange;
        bool on;
        bool toggle_succeeds = true;
        // Defaults to the fresh entry. A case overrides it when the user's file was rewritten and
        // its other lines kept.
        std::string after_on = kFreshEntry;  // an entry of the user's keeps its lines
    } cases[] = {
        {"plain entry", [&](const fs::path& p) { write_text(p, head); }, true},
        {"Hidden=true", [&](const fs::path& p) { write_text(p, head + "Hidden=true\n"); }, false, true,
         "[Desktop Entry]\nX-GNOME-Autostart-enabled=true\nType=Application\nName=Orvane\n"
         "Exec=\"/usr/bin/env\"\n"},
        {"Hidden=false", [&](const fs::path& p) { write_text(p, head + "Hidden=false\n"); }, true},
        {"autostart switch off", [&](const fs::path& p) { write_text(p, head + "X-GNOME-Autostart-enabled=false\n"); }, false},
        {"autostart switch off, spaced", [&](const fs::path& p) { write_text(p, head + "X-GNOME-Autostart-enabled = false \n"); },
         false},
        {"autostart switch on", [&](const fs::path& p) { write_text(p, head + "X-GNOME-Autostart-enabled=true\n"); }, true},
        {"switch in another group", [&](const fs::path& p) { write_text(p, head + "[Desktop Action x]\nHidden=true\n"); }, true},
        {"no Exec", [&](const fs::path& p) { write_text(p, "[Desktop Entry]\nType=Application\nName=Orvane\n"); }, false},
        {"Exec outside the entry group", [&](const fs::path& p) { write_text(p, "[Other]\nExec=/usr/bin/orvane\n"); }, false},
        {"not a desktop entry", [&](const fs::path& p) { write_text(p, std::string("\x7f" "ELF\0\1\2", 7)); }, false},
        {"empty file", [&](const fs::path& p) { write_text(p, ""); }, false},
        {"too large to be an entry", [&](const fs::path& p) { write_text(p, head + std::string(70000, '#')); }, false},
        {"a folder in its place", [&](const fs::path& p) { fs::create_directories(p / "x"); }, false, false},
        // Read without waiting for a writer that never comes; replaced when turned on.
        {"a FIFO in its place",
         [&](const fs::path& p) {
             // The loop removed the whole folder before this case, so the FIFO needs its parent
             // recreated.
             fs::create_directories(p.parent_path());
             ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
         },
         false},
    };
    // Each round starts with no folder, so no case sees a file left by the previous one.
    for (const auto& c : cases) {
        fs::remove_all(folder);
        c.arrange(entry);
        EXPECT_EQ(query(), c.on) << c.name;
        auto toggled = platform::ext::toggle_login_entry(*store, kName, kCommand);
        ASSERT_EQ(toggled.has_value(), c.toggle_succeeds) << c.name;
        if (!c.toggle_succeeds) continue;
        EXPECT_EQ(*toggled, !c.on) << c.name;
        EXPECT_EQ(query(), !c.on) << c.name;
        // A toggle from on deletes the whole file, even one the user wrote.
        if (c.on) {
            EXPECT_FALSE(fs::exists(entry)) << c.name;
        } else {
            EXPECT_EQ(read_text(entry), c.after_on) << c.name;
        }
    }
}

// The Exec line is replaced in place and the duplicate Exec and the Hidden line are dropped. The
// switch goes right after the group header. Comments, other keys and the Exec line in the action
// group are kept.
TEST_F(XdgLoginEntryStoreTest, EnablingOverTheUsersEntryChangesOnlyExecAndTheSwitch) {
    write_text(entry,
               "# mine\n[Desktop Entry]\nType=Application\nName=Orvane\nComment=kept\nX-GNOME-Autostart-Delay=10\n"
               "Exec=/old/place/orvane --minimised\nHidden=true\nExec=/twice\n[Desktop Action quit]\nExec=/usr/bin/quit\n");
    auto toggled = platform::ext::toggle_login_entry(*store, kName, kCommand);
    ASSERT_TRUE(toggled);
    EXPECT_TRUE(*toggled);
    EXPECT_EQ(read_text(entry),
              "# mine\n[Desktop Entry]\nX-GNOME-Autostart-enabled=true\nType=Application\nName=Orvane\n"
              "Comment=kept\nX-GNOME-Autostart-Delay=10\nExec=\"/usr/bin/env\"\n"
              "[Desktop Action quit]\nExec=/usr/bin/quit\n");
    EXPECT_TRUE(query());
}

// An approval sets the switch in place and drops Hidden from the entry group only. Exec is left as
// it was, which the enable test above does not do.
TEST_F(XdgLoginEntryStoreTest, ApprovalFlipsOnlyTheSwitchAndKeepsTheUsersOtherLines) {
    write_text(entry,
               "# mine\n[Desktop Entry]\nType=Application\nName=Orvane\nComment=kept\nHidden=true\n"
               "Exec=/usr/bin/orvane\nX-GNOME-Autostart-enabled=false\n[Desktop Action quit]\nHidden=true\n");
    EXPECT_FALSE(query());

    auto approved = store->write_approval(kName, platform::ext::kApprovedData);
    ASSERT_TRUE(approved);
    EXPECT_EQ(*approved, ApprovalWrite::written);
    EXPECT_EQ(read_text(entry),
              "# mine\n[Desktop Entry]\nType=Application\nName=Orvane\nComment=kept\n"
              "Exec=/usr/bin/orvane\nX-GNOME-Autostart-enabled=true\n[Desktop Action quit]\nHidden=true\n");
    EXPECT_TRUE(query());

    ASSERT_TRUE(store->write_approval(kName, platform::ext::kSwitchedOffData));
    EXPECT_NE(read_text(entry).find("X-GNOME-Autostart-enabled=false\n"), std::string::npos);
    EXPECT_FALSE(query());

    // With no file left, the approval write succeeds but reports no_place and creates nothing.
    fs::remove(entry);
    approved = store->write_approval(kName, platform::ext::kApprovedData);
    ASSERT_TRUE(approved);
    EXPECT_EQ(*approved, ApprovalWrite::no_place) << "with no entry there is nowhere to keep an approval";
    EXPECT_FALSE(fs::exists(entry));
}

TEST_F(XdgLoginEntryStoreTest, PlacesThatCannotBeOpenedAndNamesThatCannotNameAFileAreErrors) {
    // A regular file stands where the autostart folder should be. All three calls must fail
    // without touching it.
    write_text(folder, "a file where the folder should be");
    EXPECT_FALSE(platform::ext::query_login_entry(*store, kName));
    EXPECT_FALSE(platform::ext::enable_login_entry(*store, kName, kCommand));
    EXPECT_FALSE(platform::ext::disable_login_entry(*store, kName));
    EXPECT_EQ(read_text(folder), "a file where the folder should be");

    // The store is built from a failed config home. Each call then fails with that message behind
    // the "launch at login: " prefix.
    auto nowhere = platform::ext::make_xdg_login_entry_store(platform::fail("no HOME"));
    auto query = platform::ext::query_login_entry(*nowhere, kName);
    ASSERT_FALSE(query);
    EXPECT_EQ(query.error().message, "launch at login: no HOME");
    EXPECT_FALSE(platform::ext::enable_login_entry(*nowhere, kName, kCommand));
    EXPECT_FALSE(platform::ext::disable_login_entry(*nowhere, kName));

    fs::remove(folder);
    // Empty, dotted, slashed and hidden names could escape or hide the entry file, so every call
    // refuses them.
    for (const char* name : {"", "../escape", "a/b", ".hidden"}) {
        EXPECT_FALSE(platform::ext::query_login_entry(*store, name)) << name;
        EXPECT_FALSE(platform::ext::enable_login_entry(*store, name, kCommand)) << name;
        EXPECT_FALSE(platform::ext::disable_login_entry(*store, name)) << name;
    }
    // A relative program path is refused too.
    EXPECT_FALSE(platform::ext::enable_login_entry(*store, kName, LaunchCommand{"relative/orvane", {}}));
    EXPECT_FALSE(fs::exists(config_home / "escape.desktop"));
    EXPECT_FALSE(fs::exists(entry));
}

TEST(UserConfigHome, FollowsTheBaseDirectoryRules) {
    struct Case {
        const char* xdg_config_home;  // nullptr: unset
        const char* home;
        std::optional<std::string> expected;
    } cases[] = {
        {"/xdg/config", "/home/me", "/xdg/config"},
        {"relative/config", "/home/me", "/home/me/.config"},
        {"", "/home/me", "/home/me/.config"},
        {nullptr, "/home/me", "/home/me/.config"},
        {nullptr, nullptr, std::nullopt},
        {nullptr, "relative-home", std::nullopt},
    };
    for (const auto& c : cases) {
        // Each case sets or unsets both variables, so no value carries over from the case before.
        c.xdg_config_home ? ::setenv("XDG_CONFIG_HOME", c.xdg_config_home, 1) : ::unsetenv("XDG_CONFIG_HOME");
        c.home ? ::setenv("HOME", c.home, 1) : ::unsetenv("HOME");
        auto home = platform::ext::user_config_home();
        // The expected result is compared as an optional: nullopt means user_config_home failed.
        EXPECT_EQ(home ? std::optional(*home) : std::nullopt, c.expected) << (c.xdg_config_home ? c.xdg_config_home : "(unset)");
    }
}

// XDG_CONFIG_HOME points at this test's config folder, so the extension writes the fixture's entry
// file.
TEST_F(XdgLoginEntryStoreTest, TheExtensionKeepsTheRunningProgramsEntryInTheUsersConfigFolder) {
    ::setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);
    platform::mock::reset();
    platform::AppContext context;
    context.config.package.product_name = "Orvane";
    context.config.package.identifier = "tech.example.app";
    platform::Builder builder;
    builder.extension(std::make_unique<platform::ext::Autostart>(std::vector<std::string>{}, std::nullopt));
    auto app = std::move(builder).build(std::move(context));
    ASSERT_TRUE(app);
    auto* autostart = app->handle().extension<platform::ext::Autostart>();

    EXPECT_FALSE(autostart->is_enabled().value());
    EXPECT_EQ(autostart->toggle().value(), true);
    // The running test binary is the program the extension registers, read here through
    // /proc/self/exe.
    const std::string program = fs::read_symlink("/proc/self/exe").string();
    EXPECT_NE(read_text(entry).find("\nExec=\"" + program + "\"\n"), std::string::npos) << read_text(entry);
    EXPECT_TRUE(autostart->is_enabled().value());
    EXPECT_EQ(autostart->toggle().value(), false);
    EXPECT_FALSE(fs::exists(entry));
}

}  // namespace
