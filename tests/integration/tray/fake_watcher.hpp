#pragma once
// What a desktop's tray host offers on the session bus: org.kde.StatusNotifierWatcher, which
// records every item that registers and reports that a host is present.

#include <gio/gio.h>

#include <string>
#include <vector>

namespace tray_test {

class FakeWatcher {
public:
    explicit FakeWatcher(GDBusConnection* bus);
    FakeWatcher(const FakeWatcher&) = delete;
    FakeWatcher& operator=(const FakeWatcher&) = delete;
    ~FakeWatcher();  // gives the name up: to items, the host has gone

    // Whether the watcher's well-known name is ours (pump the main context to get there).
    bool owns_name() const { return owns_name_; }
    // Whether a host that draws icons is there; announced with the watcher's host signals.
    void set_host(bool present);
    // The service names items registered, in order.
    const std::vector<std::string>& registered() const { return registered_; }

private:
    static void on_method_call(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface,
                               const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                               gpointer self);
    static GVariant* on_get_property(GDBusConnection*, const gchar* sender, const gchar* path,
                                     const gchar* interface, const gchar* property, GError** error, gpointer self);

    GDBusConnection* bus_;
    guint object_ = 0;
    guint name_ = 0;
    bool owns_name_ = false;
    bool host_ = true;
    std::vector<std::string> registered_;
};

}  // namespace tray_test
