#include "fake_watcher.hpp"

#include <string_view>

namespace tray_test {
namespace {

// Only the first interface of this node is registered, so the watcher interface has to stay the
// first one.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem">
      <arg name="service" type="s" direction="in"/>
    </method>
    <method name="RegisterStatusNotifierHost">
      <arg name="service" type="s" direction="in"/>
    </method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered">
      <arg type="s"/>
    </signal>
    <signal name="StatusNotifierItemUnregistered">
      <arg type="s"/>
    </signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)xml";

}  // namespace

// The watcher takes its own reference to the bus and releases it in the destructor, so the caller
// keeps its own reference.
FakeWatcher::FakeWatcher(GDBusConnection* bus) : bus_(G_DBUS_CONNECTION(g_object_ref(bus))) {
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    // The set_property slot is null, and all three properties are declared read-only.
    static const GDBusInterfaceVTable vtable{on_method_call, on_get_property, nullptr, {}};
    // A failed registration leaves object_ at 0, which the destructor checks.
    object_ = g_dbus_connection_register_object(bus_, "/StatusNotifierWatcher", node->interfaces[0], &vtable, this,
                                                nullptr, nullptr);
    // The registration holds the interface info it uses, so the parsed node can be freed here.
    g_dbus_node_info_unref(node);
    // Name ownership arrives asynchronously. owns_name_ turns true only once the main context
    // dispatches the acquired callback, and it turns false again if the name is lost. This object
    // is passed as the callbacks' data.
    name_ = g_bus_own_name_on_connection(
        bus_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer self) { static_cast<FakeWatcher*>(self)->owns_name_ = true; },
        [](GDBusConnection*, const gchar*, gpointer self) { static_cast<FakeWatcher*>(self)->owns_name_ = false; },
        this, nullptr);
}

FakeWatcher::~FakeWatcher() {
    // The name goes first, so items see the watcher vanish before its object does.
    g_bus_unown_name(name_);
    if (object_) g_dbus_connection_unregister_object(bus_, object_);
    g_object_unref(bus_);
}

void FakeWatcher::on_method_call(GDBusConnection* bus, const gchar*, const gchar*, const gchar*, const gchar* method,
                                 GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto* watcher = static_cast<FakeWatcher*>(self);
    const gchar* service = nullptr;
    // Both methods take one string. "(&s)" borrows it from parameters and does not copy it.
    g_variant_get(parameters, "(&s)", &service);
    if (std::string_view(method) == "RegisterStatusNotifierItem") {
        watcher->registered_.emplace_back(service);
        g_dbus_connection_emit_signal(bus, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                      "StatusNotifierItemRegistered", g_variant_new("(s)", service), nullptr);
    }
    // Every call, including a host registration, gets an empty reply.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* FakeWatcher::on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                       const gchar* property, GError**, gpointer self) {
    auto* watcher = static_cast<FakeWatcher*>(self);
    std::string_view name(property);
    if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(watcher->host_);
    if (name == "ProtocolVersion") return g_variant_new_int32(0);
    // Any property other than the two above gets the registered service names, in order.
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE_STRING_ARRAY);
    for (const auto& item : watcher->registered_) g_variant_builder_add(&items, "s", item.c_str());
    return g_variant_builder_end(&items);
}

void FakeWatcher::set_host(bool present) {
    host_ = present;
    g_dbus_connection_emit_signal(bus_, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                  present ? "StatusNotifierHostRegistered" : "StatusNotifierHostUnregistered", nullptr,
                                  nullptr);
}

}  // namespace tray_test
