#include "gtk_tray_sni.hpp"

#include <string_view>

namespace platform::gtk {
namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Activate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="SecondaryActivate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Scroll">
      <arg name="delta" type="i" direction="in"/>
      <arg name="orientation" type="s" direction="in"/>
    </method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus">
      <arg name="status" type="s"/>
    </signal>
  </interface>
</node>)xml";

GVariant* empty_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

bool cancelled(const GError* error) { return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }

}  // namespace

std::vector<std::uint8_t> rgba_to_network_argb(std::span<const std::uint8_t> rgba) {
    std::vector<std::uint8_t> argb(rgba.size() - rgba.size() % 4);
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        argb[i] = rgba[i + 3];
        argb[i + 1] = rgba[i];
        argb[i + 2] = rgba[i + 1];
        argb[i + 3] = rgba[i + 2];
    }
    return argb;
}

Result<std::unique_ptr<detail::TrayImpl>> SniTray::create(const detail::TrayOptions& options, detail::TraySink sink,
                                                          std::string bus_name) {
    auto tray = std::make_unique<SniTray>(options, std::move(sink), std::move(bus_name));
    if (auto exported = tray->export_on_bus(options); !exported) return std::unexpected(exported.error());
    return tray;
}

SniTray::SniTray(const detail::TrayOptions& options, detail::TraySink sink, std::string bus_name)
    : sink_(std::move(sink)), id_(options.id), bus_name_(std::move(bus_name)),
      item_is_menu_(options.menu_on_left_click && !options.menu.empty()) {
    auto argb = rgba_to_network_argb(options.rgba);
    GVariantBuilder pixmaps;
    g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
    g_variant_builder_add(&pixmaps, "(ii@ay)", static_cast<gint32>(options.width), static_cast<gint32>(options.height),
                          g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1));
    pixmap_ = adopt_variant(g_variant_builder_end(&pixmaps));
}

SniTray::~SniTray() {
    cancel_registration();
    if (host_signals_) g_dbus_connection_signal_unsubscribe(connection_.get(), host_signals_);
    if (watch_id_) g_bus_unwatch_name(watch_id_);
    // Releasing the name waits for the bus's answer, so hosts drop the icon before we go on.
    if (own_id_) g_bus_unown_name(own_id_);
    menu_.reset();
    item_registration_ = ObjectRegistration();
    if (connection_) {
        // Both can only fail when the bus is gone already, which removed the icon as well.
        g_dbus_connection_flush_sync(connection_.get(), nullptr, nullptr);
        g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
    }
}

Result<void> SniTray::export_on_bus(const detail::TrayOptions& options) {
    GError* raw_error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error);
    ErrorPtr error(raw_error);
    if (!address) {
        g_debug("tray icon %s: no session bus: %s", id_.c_str(), error_text(error.get()).c_str());
        return {};  // an icon nobody shows, rather than an application that cannot start
    }
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    connection_ = GObjectPtr<GDBusConnection>::adopt(
        g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, &raw_error));
    g_free(address);
    error.reset(raw_error);
    if (!connection_) {
        g_debug("tray icon %s: cannot connect to the session bus: %s", id_.c_str(), error_text(error.get()).c_str());
        return {};
    }

    static const GDBusInterfaceVTable vtable{on_method_call, on_get_property, nullptr, {}};
    auto registration = export_object(connection_.get(), kItemPath, kIntrospection, vtable, this);
    if (!registration) return std::unexpected(registration.error());
    item_registration_ = std::move(*registration);

    auto menu = DbusMenu::export_on(connection_.get(), options.menu, [this](std::size_t index) {
        if (sink_.item_selected) sink_.item_selected(index);
    });
    if (!menu) return std::unexpected(menu.error());
    menu_ = std::move(*menu);

    own_id_ = g_bus_own_name_on_connection(connection_.get(), bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                           on_name_acquired, on_name_lost, this, nullptr);
    // Watching the watcher's name registers the icon as soon as a host appears, and again
    // whenever the host restarts.
    watch_id_ = g_bus_watch_name_on_connection(connection_.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                               on_watcher_appeared, on_watcher_vanished, this, nullptr);
    // Hosts come and go behind the watcher; both signals tell which happened.
    host_signals_ = g_dbus_connection_signal_subscribe(connection_.get(), kWatcherName, kWatcherName, nullptr,
                                                       kWatcherPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_host_signal,
                                                       this, nullptr);
    return {};
}

void SniTray::set_checked(std::size_t index, bool checked) {
    if (menu_) menu_->set_checked(index, checked);
}

void SniTray::try_register() {
    if (!name_owned_ || !watcher_present_) return;
    cancel_registration();
    registering_ = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
    g_dbus_connection_call(connection_.get(), kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                           registering_.get(), on_registered, this);
}

void SniTray::cancel_registration() {
    // A cancelled call still reports back, with G_IO_ERROR_CANCELLED, and then never touches us.
    if (registering_) g_cancellable_cancel(registering_.get());
    registering_ = GObjectPtr<GCancellable>();
}

void SniTray::on_registered(GObject* source, GAsyncResult* result, gpointer self) {
    GError* raw_error = nullptr;
    VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error));
    ErrorPtr error(raw_error);
    if (error && cancelled(error.get())) return;
    auto* tray = static_cast<SniTray*>(self);
    tray->registering_ = GObjectPtr<GCancellable>();
    if (error) g_debug("tray icon %s: the watcher refused it: %s", tray->id_.c_str(), error_text(error.get()).c_str());
    tray->registered_ = !error;
    if (tray->registered_) tray->ask_for_host();
}

void SniTray::ask_for_host() {
    // Cancelled with the registration (same cancellable), so the answer never outlives us.
    registering_ = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
    g_dbus_connection_call(connection_.get(), kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, registering_.get(), on_host_property,
                           this);
}

void SniTray::on_host_property(GObject* source, GAsyncResult* result, gpointer self) {
    GError* raw_error = nullptr;
    VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error));
    ErrorPtr error(raw_error);
    if (error && cancelled(error.get())) return;
    auto* tray = static_cast<SniTray*>(self);
    tray->registering_ = GObjectPtr<GCancellable>();
    bool present = false;
    if (reply) {
        GVariant* boxed = nullptr;
        g_variant_get(reply.get(), "(v)", &boxed);
        VariantPtr value(boxed);
        present = g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value.get());
    }
    tray->host_present_ = present;
}

void SniTray::on_host_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                             GVariant*, gpointer self) {
    auto* tray = static_cast<SniTray*>(self);
    std::string_view name(signal);
    if (name == "StatusNotifierHostRegistered") tray->host_present_ = true;
    if (name == "StatusNotifierHostUnregistered") tray->host_present_ = false;
}

void SniTray::on_name_acquired(GDBusConnection*, const gchar*, gpointer self) {
    auto* tray = static_cast<SniTray*>(self);
    tray->name_owned_ = true;
    tray->try_register();
}

void SniTray::on_name_lost(GDBusConnection*, const gchar*, gpointer self) {
    auto* tray = static_cast<SniTray*>(self);
    tray->name_owned_ = false;
    tray->registered_ = false;
    tray->cancel_registration();
}

void SniTray::on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self) {
    auto* tray = static_cast<SniTray*>(self);
    tray->watcher_present_ = true;
    tray->try_register();
}

void SniTray::on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self) {
    auto* tray = static_cast<SniTray*>(self);
    tray->watcher_present_ = false;
    tray->registered_ = false;
    tray->host_present_ = false;
    tray->cancel_registration();
}

void SniTray::deliver_click(MouseButton button, gint32 x, gint32 y) {
    if (!sink_.icon_event) return;
    // The protocol reports a finished click; the application hears the press, then the release.
    sink_.icon_event(TrayIconEvent::click(button, MouseButtonState::down, x, y));
    sink_.icon_event(TrayIconEvent::click(button, MouseButtonState::up, x, y));
}

void SniTray::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto* tray = static_cast<SniTray*>(self);
    std::string_view name(method);
    if (name == "Scroll") return g_dbus_method_invocation_return_value(invocation, nullptr);
    MouseButton button = MouseButton::left;
    if (name == "Activate") {
        button = MouseButton::left;
    } else if (name == "SecondaryActivate") {
        button = MouseButton::middle;
    } else if (name == "ContextMenu") {
        // The host opens the exported menu itself; the application only hears the click.
        button = MouseButton::right;
    } else {
        return g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                                     "no method %s", method);
    }
    gint32 x = 0, y = 0;
    g_variant_get(parameters, "(ii)", &x, &y);
    // Answer first: the host is not kept waiting while the application handles the click.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    tray->deliver_click(button, x, y);
}

GVariant* SniTray::on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                   GError** error, gpointer self) {
    auto* tray = static_cast<SniTray*>(self);
    std::string_view name(property);
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id") return g_variant_new_string(tray->id_.c_str());
    if (name == "Status") return g_variant_new_string("Active");
    if (name == "WindowId") return g_variant_new_int32(0);
    if (name == "IconPixmap") return g_variant_ref(tray->pixmap_.get());
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return empty_pixmaps();
    if (name == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), "", "");
    if (name == "ItemIsMenu") return g_variant_new_boolean(tray->item_is_menu_);
    if (name == "Menu") return g_variant_new_object_path(DbusMenu::kPath);
    if (name == "Title" || name == "IconThemePath" || name == "IconName" || name == "OverlayIconName" ||
        name == "AttentionIconName" || name == "AttentionMovieName") {
        return g_variant_new_string("");
    }
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return nullptr;
}

}  // namespace platform::gtk
