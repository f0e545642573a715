#pragma once
// A tray icon on Linux desktops: a StatusNotifierItem on the session bus, registered with the
// desktop's StatusNotifierWatcher, with its menu exported beside it (gtk_tray_dbusmenu).
//
// Each icon has its own bus connection, so that its fixed object paths (/StatusNotifierItem,
// /MenuBar) never collide with another icon's, and so that closing the connection takes the
// icon off every host at once.

#include <gio/gio.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "gobject_ptr.hpp"
#include "gtk_dbus_support.hpp"
#include "gtk_tray_dbusmenu.hpp"
#include "runtime.hpp"

namespace platform::gtk {

class SniTray final : public detail::TrayImpl {
public:
    // `bus_name` is the well-known name the icon owns (org.kde.StatusNotifierItem-PID-N).
    // Without a session bus the icon still builds; no host shows it then.
    static Result<std::unique_ptr<detail::TrayImpl>> create(const detail::TrayOptions& options, detail::TraySink sink,
                                                            std::string bus_name);
    SniTray(const detail::TrayOptions& options, detail::TraySink sink, std::string bus_name);
    ~SniTray() override;

    void set_checked(std::size_t index, bool checked) override;
    // A watcher may run without any host that draws icons; only both together show ours.
    bool is_hosted() const override { return registered_ && host_present_; }

private:
    Result<void> export_on_bus(const detail::TrayOptions& options);
    void try_register();
    void cancel_registration();
    void deliver_click(MouseButton button, gint32 x, gint32 y);

    static void on_method_call(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface,
                               const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                               gpointer self);
    static GVariant* on_get_property(GDBusConnection*, const gchar* sender, const gchar* path,
                                     const gchar* interface, const gchar* property, GError** error, gpointer self);
    static void on_name_acquired(GDBusConnection*, const gchar* name, gpointer self);
    static void on_name_lost(GDBusConnection*, const gchar* name, gpointer self);
    static void on_watcher_appeared(GDBusConnection*, const gchar* name, const gchar* owner, gpointer self);
    static void on_watcher_vanished(GDBusConnection*, const gchar* name, gpointer self);
    static void on_host_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                               GVariant*, gpointer self);
    static void on_host_property(GObject* source, GAsyncResult* result, gpointer self);
    void ask_for_host();
    static void on_registered(GObject* source, GAsyncResult* result, gpointer self);

    detail::TraySink sink_;
    std::string id_;
    std::string bus_name_;
    bool item_is_menu_ = false;
    VariantPtr pixmap_;  // a(iiay), built once

    GObjectPtr<GDBusConnection> connection_;
    ObjectRegistration item_registration_;
    std::unique_ptr<DbusMenu> menu_;
    guint own_id_ = 0;
    guint watch_id_ = 0;
    GObjectPtr<GCancellable> registering_;  // the registration call in flight, if any
    bool name_owned_ = false;
    bool watcher_present_ = false;
    bool registered_ = false;    // the watcher accepted the icon
    bool host_present_ = false;  // the watcher says a host shows icons
    guint host_signals_ = 0;     // StatusNotifierHost(Un)Registered subscription
};

// The icon as the StatusNotifierItem protocol carries it: ARGB32 in network byte order.
std::vector<std::uint8_t> rgba_to_network_argb(std::span<const std::uint8_t> rgba);

}  // namespace platform::gtk
