// The Linux tray icon on the real GTK backend, driven over a private D-Bus session exactly as a
// desktop's tray host would: the test owns org.kde.StatusNotifierWatcher, reads the item's
// properties, activates it and clicks every menu entry through com.canonical.dbusmenu. Each test
// is its own process with its own Xvfb and dbus-daemon.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fake_watcher.hpp"
#include "desktop_session.hpp"

namespace {

using test_support::Child;
using tray_test::FakeWatcher;
using test_support::pump_until;

// Every call() goes to the bus name from item_name(), and this path and interface pair is where
// the item answers. kMenuPath and kMenuInterface address the dbusmenu object the same way.
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";

// This deleter drops one reference, so a VariantPtr must only wrap values the caller owns: sync
// call replies, "@" outputs of g_variant_get and results of g_variant_get_child_value.
struct VariantUnref {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// Holds either a reply value or the D-Bus error text. It converts to true only when a value came
// back, so a failed call with an empty message still tests false.
struct Reply {
    VariantPtr value;
    std::string error;
    explicit operator bool() const { return value != nullptr; }
    // Prints without top-level type annotations, which is the form the expectations in the peer
    // test are written in, e.g. "(<1>,)" or "()". With no value it prints "error: " plus the
    // message.
    std::string text() const {
        if (!value) return "error: " + error;
        gchar* printed = g_variant_print(value.get(), FALSE);
        std::string result = printed;
        g_free(printed);
        return result;
    }
};

// Follows whether a bus name has an owner, as the bus reports it.
class NameWatch {
public:
    // `this` is the watch callbacks' user data, so a NameWatch must stay where it was built until
    // its destructor unwatches the name.
    NameWatch(GDBusConnection* bus, const std::string& name)
        : id_(g_bus_watch_name_on_connection(
              bus, name.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE,
              [](GDBusConnection*, const gchar*, const gchar*, gpointer self) {
                  static_cast<NameWatch*>(self)->owned_ = true;
              },
              [](GDBusConnection*, const gchar*, gpointer self) {
                  // The vanished handler also sets known_, because owned_ starts false before the
                  // bus has answered at all; wait_gone needs a real report of no owner, not just
                  // the initial value.
                  auto* watch = static_cast<NameWatch*>(self);
                  watch->owned_ = false;
                  watch->known_ = true;
              },
              this, nullptr)) {}
    // Unwatching here stops the bus from calling back into a destroyed object.
    ~NameWatch() { g_bus_unwatch_name(id_); }
    // Succeeds once the appeared handler has run; the result is whatever pump_until reports for
    // that condition.
    bool wait_owned() {
        return pump_until([this] { return owned_; });
    }
    bool wait_gone() {
        return pump_until([this] { return known_ && !owned_; });
    }

private:
    guint id_;
    bool owned_ = false;
    bool known_ = false;
};

// The summary of one dbusmenu layout entry that the tests compare.
std::string describe_entry(GVariant* entry) {
    // The entry is one layout node of type "(ia{sv}av)"; passing nullptr for the children skips
    // them, so only this node is described. The output is the id, then each property found, in a
    // fixed order, e.g. "3 label=Start on Login enabled=1 toggle=checkmark:1", while the root
    // yields just "0".
    gint32 id = 0;
    GVariant* properties = nullptr;
    g_variant_get(entry, "(i@a{sv}av)", &id, &properties, nullptr);
    // Takes the reference that "@a{sv}" returned. It also keeps the "&s" strings borrowed below
    // alive until the function returns.
    VariantPtr owned(properties);
    std::string text = std::to_string(id);
    const gchar* string = nullptr;
    gboolean flag = FALSE;
    gint32 number = 0;
    if (g_variant_lookup(properties, "type", "&s", &string)) text += std::string(" type=") + string;
    if (g_variant_lookup(properties, "label", "&s", &string)) text += std::string(" label=") + string;
    if (g_variant_lookup(properties, "enabled", "b", &flag)) text += std::string(" enabled=") + (flag ? "1" : "0");
    if (g_variant_lookup(properties, "toggle-type", "&s", &string)) text += std::string(" toggle=") + string;
    // toggle-state is appended right after the toggle text, giving "toggle=checkmark:0". If only
    // the state were present it would follow the id with no "toggle=".
    if (g_variant_lookup(properties, "toggle-state", "i", &number)) text += ":" + std::to_string(number);
    return text;
}

// Joins count copies of item, e.g. ("1", 3) gives "1, 1, 1" and count 0 gives "". The peer test
// builds 2000-element arrays with it.
std::string repeated(const std::string& item, std::size_t count, const std::string& separator = ", ") {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += (i ? separator : "") + item;
    return text;
}

class TrayOverDBus : public ::testing::Test {
protected:
    // Each test starts from a fresh session, which supplies the bus and the probe's environment;
    // if it cannot start, the test stops here with the session's error.
    void SetUp() override { ASSERT_TRUE(session.start()) << session.error(); }

    // The probe binary is prepended as argv[0]. A given bus_address replaces the session's address
    // in the probe's environment, which is how the no-bus test points it at a socket that does not
    // exist.
    void start_probe(std::vector<std::string> args = {}, std::optional<std::string> bus_address = std::nullopt) {
        args.insert(args.begin(), TRAY_PROBE_PATH);
        probe = Child::spawn(args, session.app_env(bus_address), false);
        ASSERT_TRUE(probe);
    }

    // set_host(false) is applied before waiting for the name, so the probe can never register with
    // a watcher that reports a host.
    void start_watcher(bool host = true) {
        watcher = std::make_unique<FakeWatcher>(session.bus());
        if (!host) watcher->set_host(false);
        ASSERT_TRUE(pump_until([this] { return watcher->owns_name(); })) << "the test could not act as the watcher";
    }

    // Derived from the probe's pid, e.g. pid 4321 gives "org.kde.StatusNotifierItem-4321-1". It
    // therefore needs start_probe to have run.
    std::string item_name() const { return "org.kde.StatusNotifierItem-" + std::to_string(probe->pid()) + "-1"; }

    // A blocking call with GDBus's default timeout (-1). A failure leaves value null and stores
    // the error message, so callers can test the Reply and print its error.
    Reply call(const char* path, const char* interface, const char* method, GVariant* parameters) {
        GError* error = nullptr;
        Reply reply;
        reply.value.reset(g_dbus_connection_call_sync(session.bus(), item_name().c_str(), path, interface, method,
                                                      parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                                                      &error));
        if (error) {
            reply.error = error->message;
            g_error_free(error);
        }
        return reply;
    }

    // Parameters in GVariant text form, e.g. "(1, 'clicked', <0>, uint32 0)".
    Reply call_text(const char* path, const char* interface, const char* method, const std::string& parameters) {
        GError* error = nullptr;
        GVariant* value = g_variant_parse(nullptr, parameters.c_str(), nullptr, nullptr, &error);
        // Unparsable text yields a Reply with no value and a "bad test parameters" message, which
        // tells a mistake in the test's own text apart from a rejection by the item.
        if (!value) {
            Reply reply;
            reply.error = std::string("bad test parameters: ") + error->message;
            g_error_free(error);
            return reply;
        }
        return call(path, interface, method, value);
    }

    // Sends a dbusmenu "clicked" event with int32 0 as data and timestamp 0. In the layout checked
    // below, ids 1, 2, 3, 4 and 5 are show, toggle_mute, autostart, the separator and Quit.
    Reply click(int id) {
        return call(kMenuPath, kMenuInterface, "Event",
                    g_variant_new("(is@vu)", id, "clicked", g_variant_new_variant(g_variant_new_int32(0)), 0u));
    }

    std::vector<std::string> lines_starting(const std::string& prefix, std::size_t from = 0) const {
        std::vector<std::string> found;
        const auto& lines = probe->lines();
        for (std::size_t i = from; i < lines.size(); ++i) {
            // rfind(prefix, 0) == 0 is a prefix test: it only looks for prefix at position 0.
            if (lines[i].rfind(prefix, 0) == 0) found.push_back(lines[i]);
        }
        return found;
    }

    // Waits for the registration that the watcher records, and for the probe's first line.
    void wait_until_registered(std::size_t registrations = 1) {
        // registered() is a list, so after a watcher restart the newest entry, back(), is what
        // must name this probe's item.
        ASSERT_TRUE(pump_until([&] { return watcher->registered().size() >= registrations; }))
            << "the icon never registered";
        EXPECT_EQ(watcher->registered().back(), item_name());
    }

    // The registration's answer reaches the application on its own; a click on "show" tells
    // what the application believes, so this clicks until it says `hosted`.
    bool wait_app_sees_hosted(bool hosted) {
        // E.g. hosted=true expects "menu show mark=1 hosted=1". Each attempt clicks "show" and
        // keeps the last "menu show " line printed after that click. Up to 50 attempts are made,
        // and the result is false if a click fails or no attempt sees the expected line.
        const std::string expected = std::string("menu show mark=1 hosted=") + (hosted ? "1" : "0");
        for (int attempt = 0; attempt < 50; ++attempt) {
            std::size_t seen = probe->lines().size();
            if (!click(1)) return false;
            // Whatever the application answers, the next click may already see the change.
            std::string answer;
            pump_until([&] {
                const auto& lines = probe->lines();
                for (std::size_t i = seen; i < lines.size(); ++i) {
                    if (lines[i].rfind("menu show ", 0) == 0) answer = lines[i];
                }
                return !answer.empty();
            });
            // A timeout in pump_until leaves answer empty, so it never matches and the loop simply
            // tries again.
            if (answer == expected) return true;
        }
        return false;
    }

    // Quit from the menu: the exit sequence runs and the icon leaves the bus.
    void quit_and_expect_a_clean_exit() {
        // The watch is created before the Quit click so that the name's disappearance is reported
        // to it instead of being missed.
        NameWatch name(session.bus(), item_name());
        ASSERT_TRUE(name.wait_owned());
        ASSERT_TRUE(click(5)) << "Quit";
        ASSERT_TRUE(probe->wait_for_exit()) << "the probe did not end after Quit";
        EXPECT_EQ(probe->exit_status(), 0);
        auto hook = probe->wait_for_line("exit-hook hosted=0");
        auto exited = probe->wait_for_line("exited status=0");
        // "exit-hook hosted=0" proves the exit hooks ran after the icon had stopped counting as
        // hosted. EXPECT_LT then requires the hook's line to come before "exited".
        ASSERT_TRUE(hook && exited) << "the exit hooks did not run, or the icon was still there when they did";
        EXPECT_LT(*hook, *exited);
        EXPECT_TRUE(name.wait_gone());
    }

    // Members are destroyed in reverse order, so the probe goes first, then the watcher, and the
    // session last.
    test_support::Session session;
    std::unique_ptr<FakeWatcher> watcher;
    std::unique_ptr<Child> probe;  // last: killed first
};

TEST_F(TrayOverDBus, RegistersWithTheWatcherAndShowsItsIconAndMenu) {
    start_watcher();
    start_probe();
    wait_until_registered();
    // The registration is asynchronous: the icon is built before any host has answered.
    ASSERT_TRUE(probe->wait_for_line("ready hosted=0 id=tech.example.probe"));

    // GetAll answers "(a{sv})"; child 0 is the property dictionary.
    auto all = call("/StatusNotifierItem", "org.freedesktop.DBus.Properties", "GetAll",
                    g_variant_new("(s)", kItemInterface));
    ASSERT_TRUE(all) << all.error;
    VariantPtr properties(g_variant_get_child_value(all.value.get(), 0));
    // Missing properties, and those that are not strings, read as "<absent>", so the comparisons
    // below show which ones failed.
    auto text = [&](const char* name) {
        const gchar* value = nullptr;
        return g_variant_lookup(properties.get(), name, "&s", &value) ? std::string(value) : std::string("<absent>");
    };
    EXPECT_EQ(text("Category"), "ApplicationStatus");
    EXPECT_EQ(text("Id"), "tech.example.probe");
    EXPECT_EQ(text("Title"), "");
    EXPECT_EQ(text("Status"), "Active");
    const gchar* menu = nullptr;
    ASSERT_TRUE(g_variant_lookup(properties.get(), "Menu", "&o", &menu));
    EXPECT_STREQ(menu, "/MenuBar");
    gboolean item_is_menu = TRUE;
    ASSERT_TRUE(g_variant_lookup(properties.get(), "ItemIsMenu", "b", &item_is_menu));
    EXPECT_FALSE(item_is_menu) << "the menu must not open on a left click";

    // Exactly one 32 x 32 pixmap is expected.
    VariantPtr pixmaps(g_variant_lookup_value(properties.get(), "IconPixmap", G_VARIANT_TYPE("a(iiay)")));
    ASSERT_TRUE(pixmaps);
    ASSERT_EQ(g_variant_n_children(pixmaps.get()), 1u);
    gint32 width = 0, height = 0;
    GVariant* raw_bytes = nullptr;
    g_variant_get_child(pixmaps.get(), 0, "(ii@ay)", &width, &height, &raw_bytes);
    VariantPtr bytes(raw_bytes);
    EXPECT_EQ(width, 32);
    EXPECT_EQ(height, 32);
    gsize size = 0;
    // Element size 1 makes size the byte count, which must be 32 * 32 * 4 = 4096.
    const auto* argb = static_cast<const guint8*>(g_variant_get_fixed_array(bytes.get(), &size, 1));
    ASSERT_EQ(size, 32u * 32u * 4u);
    int mismatches = 0;
    for (gsize y = 0; y < 32; ++y) {
        for (gsize x = 0; x < 32; ++x) {
            const guint8* pixel = argb + (y * 32 + x) * 4;
            // ARGB32 in network byte order, from the probe's RGBA pattern.
            if (pixel[0] != 0x80 + x || pixel[1] != x * 8 || pixel[2] != y * 8 || pixel[3] != 0x40) ++mismatches;
        }
    }
    EXPECT_EQ(mismatches, 0);

    // The watcher accepted the registration, so the application counts the icon as hosted.
    EXPECT_TRUE(wait_app_sees_hosted(true));
    quit_and_expect_a_clean_exit();
}

TEST_F(TrayOverDBus, ActivationsReachTheIconHandlerAsPressAndRelease) {
    start_watcher();
    start_probe();
    wait_until_registered();
    // Activate maps to the left button, SecondaryActivate to middle and ContextMenu to right, each
    // reported as a down then an up. Scroll is expected to produce no icon line at all.
    ASSERT_TRUE(call(kItemPath, kItemInterface, "Activate", g_variant_new("(ii)", 5, 6)));
    ASSERT_TRUE(call(kItemPath, kItemInterface, "SecondaryActivate", g_variant_new("(ii)", 7, 8)));
    ASSERT_TRUE(call(kItemPath, kItemInterface, "ContextMenu", g_variant_new("(ii)", 9, 10)));
    ASSERT_TRUE(call(kItemPath, kItemInterface, "Scroll", g_variant_new("(is)", 3, "vertical")));
    // Waiting for the last expected line before comparing means every earlier icon line has
    // arrived.
    ASSERT_TRUE(probe->wait_for_line("icon click right up 9,10"));
    EXPECT_EQ(lines_starting("icon "), (std::vector<std::string>{
                                           "icon click left down 5,6",
                                           "icon click left up 5,6",
                                           "icon click middle down 7,8",
                                           "icon click middle up 7,8",
                                           "icon click right down 9,10",
                                           "icon click right up 9,10",
                                       }));
    EXPECT_TRUE(lines_starting("menu ").empty()) << "no click opens or selects anything by itself";
    quit_and_expect_a_clean_exit();
}

TEST_F(TrayOverDBus, TheMenuLayoutAndEveryEntrysClickReachTheApplication) {
    start_watcher();
    start_probe();
    wait_until_registered();
    ASSERT_TRUE(wait_app_sees_hosted(true));
    // Only lines after this point are checked, so the "show" clicks made by wait_app_sees_hosted
    // are excluded.
    const std::size_t from = probe->lines().size();

    std::vector<std::string> signals;
    // Records every dbusmenu signal from /MenuBar, from any sender, as "Name params". The vector
    // is a local passed by pointer, so the subscription is removed at the end of the test.
    guint subscription = g_dbus_connection_signal_subscribe(
        session.bus(), nullptr, kMenuInterface, nullptr, kMenuPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GVariant* parameters,
           gpointer list) {
            gchar* printed = g_variant_print(parameters, FALSE);
            static_cast<std::vector<std::string>*>(list)->push_back(std::string(name) + " " + printed);
            g_free(printed);
        },
        &signals, nullptr);

    // Asks for the whole tree (parent 0, depth -1) with no property filter. Children arrive boxed
    // in variants and are unwrapped before being described.
    auto layout = [&](guint32& revision) {
        std::vector<std::string> entries;
        auto reply = call_text(kMenuPath, kMenuInterface, "GetLayout", "(0, -1, @as [])");
        EXPECT_TRUE(reply) << reply.error;
        if (!reply) return entries;
        GVariant* raw_root = nullptr;
        g_variant_get(reply.value.get(), "(u@(ia{sv}av))", &revision, &raw_root);
        VariantPtr root(raw_root);
        entries.push_back(describe_entry(root.get()));
        VariantPtr children(g_variant_get_child_value(root.get(), 2));
        for (gsize i = 0; i < g_variant_n_children(children.get()); ++i) {
            VariantPtr boxed(g_variant_get_child_value(children.get(), i));
            VariantPtr child(g_variant_get_variant(boxed.get()));
            entries.push_back(describe_entry(child.get()));
        }
        return entries;
    };
    guint32 first_revision = 0, second_revision = 0;
    EXPECT_EQ(layout(first_revision), (std::vector<std::string>{
                                          "0",
                                          "1 label=Show Orvane enabled=1",
                                          "2 label=Toggle__Mute enabled=1",
                                          "3 label=Start on Login enabled=1 toggle=checkmark:1",
                                          "4 type=separator",
                                          "5 label=Quit enabled=1",
                                      }));

    // The separator click (id 4) is sent but is expected to report nothing; the autostart click
    // (id 3) should flip the mark from 1 to 0.
    for (int id : {1, 2, 3, 4}) ASSERT_TRUE(click(id)) << "entry " << id;
    ASSERT_TRUE(probe->wait_for_line("menu autostart mark=0 hosted=1"));
    // The flip must be announced twice, as a property update for id 3 followed by LayoutUpdated
    // with the revision one above the first layout's.
    ASSERT_TRUE(pump_until([&] { return signals.size() >= 2; })) << "the new mark was not announced";
    EXPECT_EQ(signals, (std::vector<std::string>{
                           "ItemsPropertiesUpdated ([(3, {'toggle-state': <0>})], [])",
                           "LayoutUpdated (" + std::to_string(first_revision + 1) + ", 0)",
                       }));
    EXPECT_EQ(layout(second_revision)[3], "3 label=Start on Login enabled=1 toggle=checkmark:0");
    EXPECT_GT(second_revision, first_revision);
    g_dbus_connection_signal_unsubscribe(session.bus(), subscription);

    quit_and_expect_a_clean_exit();
    // The separator reported nothing; every other entry reported its id once, in order, with the
    // autostart mark already flipped when its own event arrived.
    EXPECT_EQ(lines_starting("menu ", from), (std::vector<std::string>{
                                           "menu show mark=1 hosted=1",
                                           "menu toggle_mute mark=1 hosted=1",
                                           "menu autostart mark=0 hosted=1",
                                           "menu quit mark=0 hosted=1",
                                       }));
}

// No watcher runs yet, so the item must be on the bus and answer clicks while still reporting
// hosted=0.
TEST_F(TrayOverDBus, RegistersAsSoonAsAHostAppearsAndAgainWhenItRestarts) {
    start_probe();
    ASSERT_TRUE(probe->wait_for_line("ready hosted=0 id=tech.example.probe"));
    NameWatch name(session.bus(), item_name());
    ASSERT_TRUE(name.wait_owned()) << "the icon should be on the bus before any host is";
    ASSERT_TRUE(click(1));
    ASSERT_TRUE(probe->wait_for_line("menu show mark=1 hosted=0"));

    start_watcher();
    wait_until_registered();
    EXPECT_TRUE(wait_app_sees_hosted(true));

    watcher.reset();  // the host goes away...
    EXPECT_TRUE(wait_app_sees_hosted(false));
    start_watcher();  // ...and comes back
    wait_until_registered();
    EXPECT_TRUE(wait_app_sees_hosted(true));
    quit_and_expect_a_clean_exit();
}

// A watcher can run without any host that draws icons: the icon only counts as shown while
// the watcher says a host is there.
TEST_F(TrayOverDBus, AWatcherWithoutAHostDoesNotShowTheIcon) {
    // The watcher owns its name but says no host is present, so registration happens without the
    // icon counting as hosted until set_host(true).
    start_watcher(/*host=*/false);
    start_probe();
    wait_until_registered();
    EXPECT_TRUE(wait_app_sees_hosted(false));
    watcher->set_host(true);
    EXPECT_TRUE(wait_app_sees_hosted(true));
    watcher->set_host(false);
    EXPECT_TRUE(wait_app_sees_hosted(false));
    quit_and_expect_a_clean_exit();
}

TEST_F(TrayOverDBus, WhatAPeerSendsIsCheckedAndTheIconCarriesOn) {
    start_watcher();
    start_probe();
    wait_until_registered();
    ASSERT_TRUE(wait_app_sees_hosted(true));
    const std::size_t from = probe->lines().size();

    // These build 2000-entry arrays; the table expects each of them to be rejected. long_event is
    // a single 100000-character event name, which must be accepted without selecting anything.
    const std::string many_ids = "(@ai [" + repeated("1", 2000) + "], @as [])";
    const std::string many_names = "(0, -1, [" + repeated("'label'", 2000) + "])";
    const std::string many_events = "([" + repeated("(1, 'clicked', <0>, uint32 0)", 2000) + "],)";
    const std::string long_event = "(1, '" + std::string(100000, 'x') + "', <0>, uint32 0)";
    struct Case {
        const char* path;
        const char* interface;
        const char* method;
        std::string parameters;
        // The expected text is compared with Reply::text(), e.g. "(<uint32 3>,)" for the menu's
        // Version property.
        std::string expected;  // the printed reply, or "error" when the call must fail
    };
    const std::vector<Case> cases = {
        {kMenuPath, kMenuInterface, "Event", "(99, 'clicked', <0>, uint32 0)", "error"},
        {kMenuPath, kMenuInterface, "Event", "(-1, 'clicked', <0>, uint32 0)", "error"},
        {kMenuPath, kMenuInterface, "Event", "(2147483647, 'clicked', <0>, uint32 0)", "error"},
        {kMenuPath, kMenuInterface, "Event", "('1', 'clicked')", "error"},
        {kMenuPath, kMenuInterface, "Event", "(4, 'clicked', <0>, uint32 0)", "()"},  // the separator
        {kMenuPath, kMenuInterface, "Event", "(0, 'clicked', <0>, uint32 0)", "()"},  // the root
        {kMenuPath, kMenuInterface, "Event", "(1, 'hovered', <0>, uint32 0)", "()"},
        {kMenuPath, kMenuInterface, "Event", long_event, "()"},
        {kMenuPath, kMenuInterface, "GetLayout", "(42, -1, @as [])", "error"},
        {kMenuPath, kMenuInterface, "GetLayout", "(0, 0, ['label'])", "(1, (0, {}, []))"},
        {kMenuPath, kMenuInterface, "GetLayout", many_names, "error"},
        {kMenuPath, kMenuInterface, "GetGroupProperties", "([-5, 99, 1], ['label'])",
         "([(1, {'label': <'Show Orvane'>})],)"},
        {kMenuPath, kMenuInterface, "GetGroupProperties", many_ids, "error"},
        {kMenuPath, kMenuInterface, "GetProperty", "(1, 'nope')", "error"},
        {kMenuPath, kMenuInterface, "GetProperty", "(7, 'label')", "error"},
        {kMenuPath, kMenuInterface, "GetProperty", "(3, 'toggle-state')", "(<1>,)"},
        {kMenuPath, kMenuInterface, "EventGroup", "([(99, 'clicked', <0>, uint32 0)],)", "error"},
        {kMenuPath, kMenuInterface, "EventGroup", "([(99, 'clicked', <0>, uint32 0), (1, 'hovered', <0>, uint32 0)],)",
         "([99],)"},
        {kMenuPath, kMenuInterface, "EventGroup", many_events, "error"},
        {kMenuPath, kMenuInterface, "AboutToShow", "(77,)", "error"},
        {kMenuPath, kMenuInterface, "AboutToShow", "(0,)", "(false,)"},
        {kMenuPath, kMenuInterface, "AboutToShowGroup", "([1, 77],)", "([], [77])"},
        {kMenuPath, kMenuInterface, "Nope", "()", "error"},
        {kMenuPath, "org.freedesktop.DBus.Properties", "Get", "('com.canonical.dbusmenu', 'Version')",
         "(<uint32 3>,)"},
        {kItemPath, kItemInterface, "Activate", "('x',)", "error"},
        {kItemPath, kItemInterface, "Nope", "()", "error"},
        {kItemPath, "org.freedesktop.DBus.Properties", "Get", "('org.kde.StatusNotifierItem', 'Nope')", "error"},
        {"/Elsewhere", kItemInterface, "Activate", "(1, 2)", "error"},
    };
    // Failures print only the first 80 characters of the parameters so the long cases stay
    // readable; reply.error is empty for calls that succeeded.
    for (const auto& c : cases) {
        auto reply = call_text(c.path, c.interface, c.method, c.parameters);
        std::string got = reply ? reply.text() : "error";
        EXPECT_EQ(got, c.expected) << c.method << " " << c.parameters.substr(0, 80) << " (" << reply.error << ")";
    }
    // None of that selected anything; the next real click is the first event the app hears.
    ASSERT_TRUE(click(2));
    ASSERT_TRUE(probe->wait_for_line("menu toggle_mute mark=1 hosted=1", from));
    EXPECT_EQ(lines_starting("menu ", from), (std::vector<std::string>{"menu toggle_mute mark=1 hosted=1"}));
    // Checked from the first line on: no case in the table may have reached the icon handler.
    EXPECT_TRUE(lines_starting("icon ").empty());
    quit_and_expect_a_clean_exit();
}

TEST_F(TrayOverDBus, WithoutASessionBusTheIconStillBuildsAndTheAppRuns) {
    // The address names a socket under the session root that nothing serves, so the probe has no
    // bus at all and exits right after setup.
    start_probe({"--exit-after-setup"}, "unix:path=" + session.root() + "/run/no-bus-here");
    ASSERT_TRUE(probe->wait_for_exit());
    EXPECT_EQ(probe->exit_status(), 0);
    // The exact three lines: the icon is built unhosted, and the exit hooks and exit still run
    // with status 0.
    EXPECT_EQ(probe->lines(), (std::vector<std::string>{"ready hosted=0 id=tech.example.probe", "exit-hook hosted=0",
                                                         "exited status=0"}));
}

}  // namespace
