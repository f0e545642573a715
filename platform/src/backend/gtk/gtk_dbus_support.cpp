#include "gtk_dbus_support.hpp"

namespace platform::gtk {

Result<ObjectRegistration> export_object(GDBusConnection* connection, const char* path, const char* xml,
                                         const GDBusInterfaceVTable& vtable, gpointer user_data) {
    GError* raw_error = nullptr;
    NodeInfoPtr node(g_dbus_node_info_new_for_xml(xml, &raw_error));
    ErrorPtr error(raw_error);
    if (!node || !node->interfaces || !node->interfaces[0]) {
        return fail(std::string("bad D-Bus interface description: ") + error_text(error.get()));
    }
    // The connection keeps its own reference to the interface description.
    guint id = g_dbus_connection_register_object(connection, path, node->interfaces[0], &vtable, user_data, nullptr,
                                                 &raw_error);
    error.reset(raw_error);
    if (id == 0) return fail(std::string("cannot export ") + path + " on D-Bus: " + error_text(error.get()));
    return ObjectRegistration(connection, id);
}

}  // namespace platform::gtk
