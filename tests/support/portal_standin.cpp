// Plays the desktop portal's global shortcuts on the session bus named by
// DBUS_SESSION_BUS_ADDRESS: org.freedesktop.portal.Desktop with CreateSession, BindShortcuts,
// the version property, the Request Response signals and a Session object with Close. It prints
// one line per thing that happens to it:
//   ready
//   create-session <session path>
//   bind <session path> <shortcut id> <description> <preferred trigger>   (one per shortcut)
//   closed <session path>
// A test drives the key side through the extra interface tech.dovrent.test.PortalStandin:
// Activate(o session, s id) and Deactivate(o session, s id) emit the portal's signals.
// Usage: portal_standin [--bind-response N]   (N: the response to BindShortcuts, 0 by default)

#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The one object path for both interfaces; request and session handles are built beneath it.
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
// Both interfaces are registered at kPath with one vtable, so on_call tells calls apart by method
// name alone.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a(sa{sv})" name="shortcuts" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="request_handle" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="tech.dovrent.test.PortalStandin">
    <method name="Activate"><arg type="o" direction="in"/><arg type="s" direction="in"/></method>
    <method name="Deactivate"><arg type="o" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>)xml";
// Registered at each session path CreateSession makes, so a client's Close reaches
// on_session_call.
constexpr const char* kSessionIntrospection = R"xml(<node>
  <interface name="org.freedesktop.portal.Session">
    <method name="Close"/>
  </interface>
</node>)xml";

// Parsed once in main; on_call uses g_session_node for every new session object.
GDBusNodeInfo* g_node = nullptr;
GDBusNodeInfo* g_session_node = nullptr;
// The response code of each BindShortcuts Request, set by --bind-response; 0 is success in the
// portal's Request convention, so another value lets a test play a refused binding.
guint32 g_bind_response = 0;

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    // Flushed per line because stdout is a pipe to the test, and buffered output would leave a
    // test waiting for a line already printed.
    std::fflush(stdout);
}

// What the real portal does: object paths under .../request or .../session, named after the
// caller's unique name (":1.42" -> "1_42") and the token it chose.
std::string handle_path(const char* kind, const char* sender, GVariant* options, const char* key) {
    // Skips the first character of the sender, the colon of a unique name, then turns every '.'
    // into '_'.
    std::string name = sender + 1;
    for (char& c : name) c = c == '.' ? '_' : c;
    // Without a token under key the path ends in "t", so two such calls from one sender get the
    // same path.
    const gchar* token = "t";
    // The &s form borrows from options, so the path is built before the caller unrefs them.
    g_variant_lookup(options, key, "&s", &token);
    return std::string(kPath) + "/" + kind + "/" + name + "/" + token;
}

void respond(GDBusConnection* bus, const char* sender, const std::string& request, guint32 response,
             GVariant* results) {
    // Sent only to the caller, at the request path it was given, with the code and the results
    // dictionary.
    g_dbus_connection_emit_signal(bus, sender, request.c_str(), "org.freedesktop.portal.Request", "Response",
                                  g_variant_new("(u@a{sv})", response, results), nullptr);
}

void on_session_call(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar*, GVariant*,
                     GDBusMethodInvocation* invocation, gpointer) {
    // Any call on a session path counts as Close, the only method there; the object stays
    // registered afterwards.
    say(std::string("closed ") + path);
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Serves the methods of both interfaces at kPath; the interface name is not checked.
void on_call(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
    const std::string name = method;
    if (name == "CreateSession") {
        GVariant* options = g_variant_get_child_value(parameters, 0);
        const std::string request = handle_path("request", sender, options, "handle_token");
        const std::string session = handle_path("session", sender, options, "session_handle_token");
        g_variant_unref(options);
        static const GDBusInterfaceVTable session_vtable{on_session_call, nullptr, nullptr, {}};
        // Registered before replying, so the session path answers Close as soon as the client
        // learns it.
        g_dbus_connection_register_object(bus, session.c_str(), g_session_node->interfaces[0], &session_vtable,
                                          nullptr, nullptr, nullptr);
        // The reply carrying the request path is queued before the Response signal on the same
        // connection, so the client has the path before the signal for it arrives.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
        say("create-session " + session);
        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&results, "{sv}", "session_handle", g_variant_new_string(session.c_str()));
        // CreateSession always answers 0, with the session path under session_handle.
        respond(bus, sender, request, 0, g_variant_builder_end(&results));
    } else if (name == "BindShortcuts") {
        const gchar* session = nullptr;
        GVariantIter* shortcuts = nullptr;
        const gchar* parent = nullptr;
        GVariant* options = nullptr;
        // The &o and &s strings borrow from parameters; shortcuts and options are new references
        // released below.
        g_variant_get(parameters, "(&oa(sa{sv})&s@a{sv})", &session, &shortcuts, &parent, &options);
        const std::string request = handle_path("request", sender, options, "handle_token");
        g_variant_unref(options);
        const gchar* id = nullptr;
        GVariant* properties = nullptr;
        GVariantBuilder bound;
        g_variant_builder_init(&bound, G_VARIANT_TYPE("a(sa{sv})"));
        // properties is a new reference each turn, released at the end of the turn.
        while (g_variant_iter_next(shortcuts, "(&s@a{sv})", &id, &properties)) {
            // "-" stands in for a missing description or trigger, so each place in the bind line
            // has a value.
            const gchar* description = "-";
            const gchar* trigger = "-";
            g_variant_lookup(properties, "description", "&s", &description);
            g_variant_lookup(properties, "preferred_trigger", "&s", &trigger);
            say(std::string("bind ") + session + " " + id + " " + description + " " + trigger);
            GVariantBuilder info;
            g_variant_builder_init(&info, G_VARIANT_TYPE_VARDICT);
            g_variant_builder_add(&info, "{sv}", "description", g_variant_new_string(description));
            g_variant_builder_add(&info, "{sv}", "trigger_description", g_variant_new_string(trigger));
            // Adding &info ends that builder in place; each shortcut is echoed back with the
            // requested trigger as its trigger_description.
            g_variant_builder_add(&bound, "(sa{sv})", id, &info);
            g_variant_unref(properties);
        }
        g_variant_iter_free(shortcuts);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&results, "{sv}", "shortcuts", g_variant_builder_end(&bound));
        // The shortcuts list is sent whatever code g_bind_response holds.
        respond(bus, sender, request, g_bind_response, g_variant_builder_end(&results));
    } else if (name == "Activate" || name == "Deactivate") {
        const gchar* session = nullptr;
        const gchar* id = nullptr;
        g_variant_get(parameters, "(&o&s)", &session, &id);
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        const char* signal = name == "Activate" ? "Activated" : "Deactivated";
        // Broadcast with no destination from kPath, carrying the session, the id, a monotonic time
        // in microseconds and empty options.
        g_dbus_connection_emit_signal(bus, nullptr, kPath, "org.freedesktop.portal.GlobalShortcuts", signal,
                                      g_variant_new("(ost@a{sv})", session, id, static_cast<guint64>(g_get_monotonic_time()),
                                                    g_variant_builder_end(&options)),
                                      nullptr);
        // Flushed so the signal is written out before the reply to Activate or Deactivate.
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
}

// Every property read answers 1; version is the only property.
GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**, gpointer) {
    return g_variant_new_uint32(1);
}

}  // namespace

int main(int argc, char** argv) {
    // Only the exact pair "--bind-response N" is read; any other arguments leave the response at
    // 0.
    if (argc == 3 && std::strcmp(argv[1], "--bind-response") == 0) g_bind_response = static_cast<guint32>(std::strtoul(argv[2], nullptr, 10));
    GError* error = nullptr;
    // The bus named by DBUS_SESSION_BUS_ADDRESS.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        std::fprintf(stderr, "portal_standin: no session bus: %s\n", error->message);
        return 1;
    }
    g_node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    g_session_node = g_dbus_node_info_new_for_xml(kSessionIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable{on_call, on_get, nullptr, {}};
    // Objects are registered before the name is requested, so every call that arrives under the
    // name finds them.
    for (int i = 0; g_node->interfaces[i]; ++i) {
        g_dbus_connection_register_object(bus, kPath, g_node->interfaces[i], &vtable, nullptr, nullptr, nullptr);
    }
    // Flag 4 asks not to be queued, and reply 1 means this process became the primary owner;
    // anything else, including a failed call, exits with status 1 before "ready".
    GVariant* owned = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    guint32 result = 0;
    if (owned) g_variant_get(owned, "(u)", &result);
    if (result != 1) {
        std::fprintf(stderr, "portal_standin: cannot own the portal's name\n");
        return 1;
    }
    g_variant_unref(owned);
    // Tells a waiting test that the name is owned and the objects answer.
    say("ready");
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // Never returns; the process ends when it is killed.
    g_main_loop_run(loop);
    return 0;
}
