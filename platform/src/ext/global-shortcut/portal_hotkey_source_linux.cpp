// Global shortcuts through the desktop portal (org.freedesktop.portal.GlobalShortcuts), which is
// how a Wayland desktop offers them: a session, the shortcuts bound to it (the desktop may ask
// the user to confirm them or to pick another trigger), then an Activated signal when one is
// pressed and a Deactivated signal when it is let go. The desktop does the no-repeat part.
//
// Everything runs on the main thread: the calls are made there, and their replies and the
// signals are dispatched on the default main context, which the main loop turns.

#include "hotkey_sources_linux.hpp"

#include <gio/gio.h>

#include <charconv>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/diagnostics.hpp"

namespace platform::ext {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kShortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
constexpr const char* kSessionInterface = "org.freedesktop.portal.Session";
// Asking whether the portal is there may start it; past this it counts as absent.
constexpr int kProbeTimeoutMs = 5000;
constexpr std::string_view kShortcutIdPrefix = "shortcut-";
constexpr guint32 kResponseCancelled = 1;

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

// "Alt+Shift+P" as a trigger in the XDG shortcuts format: "ALT+SHIFT+p".
std::string preferred_trigger(const Shortcut& shortcut) {
    std::string trigger;
    if (shortcut.modifiers & kControl) trigger += "CTRL+";
    if (shortcut.modifiers & kAlt) trigger += "ALT+";
    if (shortcut.modifiers & kShift) trigger += "SHIFT+";
    if (shortcut.modifiers & kSuper) trigger += "LOGO+";
    switch (shortcut.code) {
        case KeyCode::key_p:
            trigger += "p";
            break;
    }
    return trigger;
}

std::string shortcut_id(std::uint32_t id) { return std::string(kShortcutIdPrefix) + std::to_string(id); }

std::optional<std::uint32_t> parse_shortcut_id(std::string_view text) {
    if (!text.starts_with(kShortcutIdPrefix)) return std::nullopt;
    text.remove_prefix(kShortcutIdPrefix.size());
    std::uint32_t id = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return id;
}

void report(const std::string& what) { write_diagnostic_line("[platform] global shortcuts: " + what); }

class PortalHotkeySource final : public HotkeySource {
public:
    explicit PortalHotkeySource(GDBusConnection* bus) : bus_(bus), cancellable_(g_cancellable_new()) {
        // The request and session paths end in our own tokens; they begin with our bus name.
        std::string sender = g_dbus_connection_get_unique_name(bus) + 1;  // without the ':'
        for (char& c : sender) c = c == '.' ? '_' : c;
        path_sender_ = std::move(sender);
    }
    PortalHotkeySource(const PortalHotkeySource&) = delete;
    PortalHotkeySource& operator=(const PortalHotkeySource&) = delete;

    ~PortalHotkeySource() override { release(); }

    // Stops listening and closes the session, which unbinds its shortcuts (the portal would do
    // that too once we leave the bus). Replies still on their way find their call cancelled.
    void release() override {
        g_cancellable_cancel(cancellable_.get());
        for (guint subscription : subscriptions_) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription);
        subscriptions_.clear();
        if (request_subscription_) {
            g_dbus_connection_signal_unsubscribe(bus_.get(), std::exchange(request_subscription_, 0));
        }
        if (session_.empty()) return;
        g_dbus_connection_call(bus_.get(), kPortalName, session_.c_str(), kSessionInterface, "Close", nullptr, nullptr,
                               G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
        g_dbus_connection_flush_sync(bus_.get(), nullptr, nullptr);  // the process may end right after
        session_.clear();
    }

    void set_press_handler(PressHandler handler) override { on_press_ = std::move(handler); }
    void set_release_handler(ReleaseHandler handler) override { on_release_ = std::move(handler); }
    bool reports_releases() const override { return true; }

    Result<void> grab(std::uint32_t id, const Shortcut& shortcut) override {
        if (bind_sent_) {
            return fail("cannot register the shortcut " + describe(shortcut) +
                        ": the desktop takes a session's shortcuts once, and they were given already");
        }
        shortcuts_.push_back({id, shortcut});
        // The desktop answers later (possibly after asking the user); what it says then is
        // reported on standard error.
        if (!session_requested_) {
            session_requested_ = true;
            create_session();
        }
        return {};
    }

    Result<std::unique_ptr<KeyProbe>> key_probe(KeyCode) override {
        return fail("the desktop reports releases itself; no key is watched");
    }

private:
    enum class Stage { session, bind };

    struct Bound {
        std::uint32_t id;
        Shortcut shortcut;
    };

    std::string next_token() { return "orvane" + std::to_string(++tokens_); }

    std::string request_path(const std::string& token) const {
        return std::string(kPortalPath) + "/request/" + path_sender_ + "/" + token;
    }

    // The answer comes as a Response signal on the request's own object, so we listen there
    // before asking.
    void expect_response(const std::string& path, Stage stage) {
        if (request_subscription_) g_dbus_connection_signal_unsubscribe(bus_.get(), request_subscription_);
        stage_ = stage;
        request_path_ = path;
        request_subscription_ = g_dbus_connection_signal_subscribe(
            bus_.get(), kPortalName, kRequestInterface, "Response", path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
               gpointer self) { static_cast<PortalHotkeySource*>(self)->on_response(parameters); },
            this, nullptr);
    }

    void call(const char* method, GVariant* parameters, const std::string& token, Stage stage) {
        expect_response(request_path(token), stage);
        g_dbus_connection_call(bus_.get(), kPortalName, kPortalPath, kShortcutsInterface, method, parameters,
                               G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable_.get(), on_request_made,
                               this);
    }

    static void on_request_made(GObject* bus, GAsyncResult* result, gpointer self) {
        g_autoptr(GError) error = nullptr;
        g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;  // we are gone
        auto* source = static_cast<PortalHotkeySource*>(self);
        if (!reply) {
            source->give_up(std::string("the desktop portal refused the request: ") + error->message);
            return;
        }
        // Old portals named the request differently; follow the name they gave.
        const gchar* handle = nullptr;
        g_variant_get(reply, "(&o)", &handle);
        if (source->request_path_ != handle) source->expect_response(handle, source->stage_);
    }

    void create_session() {
        const std::string token = next_token();
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(next_token().c_str()));
        call("CreateSession", g_variant_new("(a{sv})", &options), token, Stage::session);
    }

    void bind() {
        bind_sent_ = true;
        GVariantBuilder shortcuts;
        g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
        for (const auto& bound : shortcuts_) {
            GVariantBuilder properties;
            g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
            g_variant_builder_add(&properties, "{sv}", "description",
                                  g_variant_new_string(describe(bound.shortcut).c_str()));
            g_variant_builder_add(&properties, "{sv}", "preferred_trigger",
                                  g_variant_new_string(preferred_trigger(bound.shortcut).c_str()));
            g_variant_builder_add(&shortcuts, "(sa{sv})", shortcut_id(bound.id).c_str(), &properties);
        }
        const std::string token = next_token();
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        call("BindShortcuts", g_variant_new("(oa(sa{sv})sa{sv})", session_.c_str(), &shortcuts, "", &options), token,
             Stage::bind);
    }

    void on_response(GVariant* parameters) {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
        guint32 response = 0;
        g_autoptr(GVariant) results = nullptr;
        g_variant_get(parameters, "(u@a{sv})", &response, &results);
        g_dbus_connection_signal_unsubscribe(bus_.get(), std::exchange(request_subscription_, 0));

        if (stage_ == Stage::session) {
            const gchar* session = nullptr;
            if (response != 0 || !g_variant_lookup(results, "session_handle", "&s", &session) ||
                !g_variant_is_object_path(session)) {
                give_up("the desktop portal did not open a session (response " + std::to_string(response) + ")");
                return;
            }
            session_ = session;
            listen_for_activations();
            bind();
            return;
        }
        if (response != 0) {
            give_up(std::string("the desktop did not bind ") + names() +
                    (response == kResponseCancelled ? ": the user declined" : ": the desktop refused"));
        }
    }

    void listen_for_activations() {
        for (const char* signal : {"Activated", "Deactivated"}) {
            subscriptions_.push_back(g_dbus_connection_signal_subscribe(
                bus_.get(), kPortalName, kShortcutsInterface, signal, kPortalPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member,
                   GVariant* parameters, gpointer self) {
                    static_cast<PortalHotkeySource*>(self)->on_activation(member, parameters);
                },
                this, nullptr));
        }
    }

    void on_activation(std::string_view member, GVariant* parameters) {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
        const gchar* session = nullptr;
        const gchar* id_text = nullptr;
        g_variant_get(parameters, "(&o&st@a{sv})", &session, &id_text, nullptr, nullptr);
        if (session_ != session) return;  // another session of ours, or of nobody we know
        const auto id = parse_shortcut_id(id_text);
        if (!id) return;
        const auto& handler = member == "Activated" ? on_press_ : on_release_;
        if (handler) handler(*id);
    }

    std::string names() const {
        std::string text;
        for (const auto& bound : shortcuts_) text += (text.empty() ? "" : ", ") + describe(bound.shortcut);
        return text;
    }

    void give_up(const std::string& why) { report(why + "; push-to-talk and other global shortcuts stay off"); }

    std::unique_ptr<GDBusConnection, ObjectUnref> bus_;
    std::unique_ptr<GCancellable, ObjectUnref> cancellable_;
    std::string path_sender_;
    PressHandler on_press_;
    ReleaseHandler on_release_;
    std::vector<Bound> shortcuts_;
    bool session_requested_ = false;
    bool bind_sent_ = false;
    unsigned tokens_ = 0;
    Stage stage_ = Stage::session;
    std::string request_path_;
    guint request_subscription_ = 0;
    std::string session_;
    std::vector<guint> subscriptions_;
};

}  // namespace

std::unique_ptr<HotkeySource> make_portal_hotkey_source() {
    g_autoptr(GError) error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) return nullptr;
    std::unique_ptr<GDBusConnection, ObjectUnref> owned(bus);
    g_autoptr(GVariant) version = g_dbus_connection_call_sync(
        bus, kPortalName, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", kShortcutsInterface, "version"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
        kProbeTimeoutMs, nullptr, &error);
    if (!version) return nullptr;  // no portal, or one without global shortcuts
    return std::make_unique<PortalHotkeySource>(owned.release());
}

}  // namespace platform::ext
