#pragma once
// A tray icon's menu exported as com.canonical.dbusmenu at /MenuBar, so that the tray host
// draws it. Item ids on the bus are positions: 0 is the root, entry i is i + 1.

#include <gio/gio.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gtk_dbus_support.hpp"
#include "runtime.hpp"

namespace platform::gtk {

class DbusMenu {
public:
    static constexpr const char* kPath = "/MenuBar";

    // `clicked` receives the index of the entry a host reported as clicked, on the main thread.
    static Result<std::unique_ptr<DbusMenu>> export_on(GDBusConnection* connection,
                                                       std::vector<detail::TrayMenuEntry> entries,
                                                       std::function<void(std::size_t)> clicked);
    DbusMenu(GDBusConnection* connection, std::vector<detail::TrayMenuEntry> entries,
             std::function<void(std::size_t)> clicked);
    DbusMenu(const DbusMenu&) = delete;
    DbusMenu& operator=(const DbusMenu&) = delete;

    // Shows a new mark: hosts are told by ItemsPropertiesUpdated and LayoutUpdated.
    void set_checked(std::size_t index, bool checked);

private:
    using Names = std::vector<std::string>;

    bool known(gint32 id) const noexcept;
    void add_properties(GVariantBuilder* dict, gint32 id, const Names& names) const;
    GVariant* properties(gint32 id, const Names& names) const;  // a{sv}, floating
    GVariant* layout(gint32 id, bool with_children, const Names& names) const;  // (ia{sv}av), floating

    void get_layout(GVariant* parameters, GDBusMethodInvocation* invocation) const;
    void get_group_properties(GVariant* parameters, GDBusMethodInvocation* invocation) const;
    void get_property(GVariant* parameters, GDBusMethodInvocation* invocation) const;
    void event(GVariant* parameters, GDBusMethodInvocation* invocation);
    void event_group(GVariant* parameters, GDBusMethodInvocation* invocation);
    void about_to_show(GVariant* parameters, GDBusMethodInvocation* invocation) const;
    void about_to_show_group(GVariant* parameters, GDBusMethodInvocation* invocation) const;
    void emit(const char* signal, GVariant* parameters) const;

    static void on_method_call(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface,
                               const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                               gpointer self);
    static GVariant* on_get_property(GDBusConnection*, const gchar* sender, const gchar* path,
                                     const gchar* interface, const gchar* property, GError** error, gpointer self);

    GDBusConnection* connection_;  // owned by the tray icon, which outlives this
    std::vector<detail::TrayMenuEntry> entries_;
    std::function<void(std::size_t)> clicked_;
    guint32 revision_ = 1;
    ObjectRegistration registration_;  // last: unregistered before the rest goes
};

}  // namespace platform::gtk
