#include "gtk_tray_dbusmenu.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace platform::gtk {
namespace {

constexpr const char* kInterface = "com.canonical.dbusmenu";

// GDBus checks every incoming call against this description, so a call with wrong argument
// types is answered with an error before it reaches the handlers below.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="com.canonical.dbusmenu">
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/>
      <arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg type="u" name="revision"/>
      <arg type="i" name="parent"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg type="i" name="id"/>
      <arg type="u" name="timestamp"/>
    </signal>
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
  </interface>
</node>)xml";

// A peer decides how long the lists it sends are; a menu has a handful of items and
// properties, so anything longer than this is refused rather than worked through.
constexpr gsize kMaxListLength = 1024;

void return_invalid_args(GDBusMethodInvocation* invocation, const std::string& message) {
    g_dbus_method_invocation_return_error_literal(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                  message.c_str());
}

bool too_long(GVariant* array, GDBusMethodInvocation* invocation) {
    if (g_variant_n_children(array) <= kMaxListLength) return false;
    return_invalid_args(invocation, "at most " + std::to_string(kMaxListLength) + " entries per call");
    return true;
}

// Hosts read "_" as the mark of a mnemonic; doubling it shows the label as given.
std::string escape_mnemonics(const std::string& label) {
    std::string escaped;
    escaped.reserve(label.size());
    for (char c : label) {
        if (c == '_') escaped += '_';
        escaped += c;
    }
    return escaped;
}

std::string unknown_id(gint32 id) { return "no menu item has the id " + std::to_string(id); }

}  // namespace

Result<std::unique_ptr<DbusMenu>> DbusMenu::export_on(GDBusConnection* connection,
                                                      std::vector<detail::TrayMenuEntry> entries,
                                                      std::function<void(std::size_t)> clicked) {
    // Ids on the bus are 32-bit; no real menu comes anywhere near.
    if (entries.size() >= static_cast<std::size_t>(std::numeric_limits<gint32>::max())) {
        return fail("the tray menu has too many items");
    }
    auto menu = std::make_unique<DbusMenu>(connection, std::move(entries), std::move(clicked));
    static const GDBusInterfaceVTable vtable{on_method_call, on_get_property, nullptr, {}};
    auto registration = export_object(connection, kPath, kIntrospection, vtable, menu.get());
    if (!registration) return std::unexpected(registration.error());
    menu->registration_ = std::move(*registration);
    return menu;
}

DbusMenu::DbusMenu(GDBusConnection* connection, std::vector<detail::TrayMenuEntry> entries,
                   std::function<void(std::size_t)> clicked)
    : connection_(connection), entries_(std::move(entries)), clicked_(std::move(clicked)) {}

bool DbusMenu::known(gint32 id) const noexcept { return id >= 0 && static_cast<std::size_t>(id) <= entries_.size(); }

void DbusMenu::add_properties(GVariantBuilder* dict, gint32 id, const Names& names) const {
    auto add = [&](const char* name, GVariant* value) {
        if (names.empty() || std::ranges::find(names, name) != names.end()) {
            g_variant_builder_add(dict, "{sv}", name, value);
        } else {
            g_variant_unref(g_variant_ref_sink(value));
        }
    };
    if (id == 0) {
        add("children-display", g_variant_new_string("submenu"));
        return;
    }
    const auto& entry = entries_[static_cast<std::size_t>(id) - 1];
    add("visible", g_variant_new_boolean(TRUE));
    if (entry.kind == MenuItemKind::separator) {
        add("type", g_variant_new_string("separator"));
        return;
    }
    add("label", g_variant_new_string(escape_mnemonics(entry.label).c_str()));
    add("enabled", g_variant_new_boolean(entry.enabled));
    if (entry.kind == MenuItemKind::check) {
        add("toggle-type", g_variant_new_string("checkmark"));
        add("toggle-state", g_variant_new_int32(entry.checked ? 1 : 0));
    }
}

GVariant* DbusMenu::properties(gint32 id, const Names& names) const {
    GVariantBuilder dict;
    g_variant_builder_init(&dict, G_VARIANT_TYPE_VARDICT);
    add_properties(&dict, id, names);
    return g_variant_builder_end(&dict);
}

GVariant* DbusMenu::layout(gint32 id, bool with_children, const Names& names) const {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    if (id == 0 && with_children) {
        for (std::size_t index = 0; index < entries_.size(); ++index) {
            g_variant_builder_add(&children, "v", layout(static_cast<gint32>(index + 1), false, names));
        }
    }
    return g_variant_new("(i@a{sv}av)", id, properties(id, names), &children);
}

namespace {

// Reads a list of property names, refusing an overlong one.
bool read_names(GVariant* array, GDBusMethodInvocation* invocation, std::vector<std::string>& names) {
    if (too_long(array, invocation)) return false;
    GVariantIter iter;
    g_variant_iter_init(&iter, array);
    const gchar* name = nullptr;
    while (g_variant_iter_next(&iter, "&s", &name)) names.emplace_back(name);
    return true;
}

}  // namespace

void DbusMenu::get_layout(GVariant* parameters, GDBusMethodInvocation* invocation) const {
    gint32 parent = 0, depth = 0;
    GVariant* raw_names = nullptr;
    g_variant_get(parameters, "(ii@as)", &parent, &depth, &raw_names);
    VariantPtr names_array(raw_names);
    Names names;
    if (!read_names(names_array.get(), invocation, names)) return;
    if (!known(parent)) return return_invalid_args(invocation, unknown_id(parent));
    // A depth of -1 means everything, 0 the item alone; the menu is one level deep.
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(u@(ia{sv}av))", revision_, layout(parent, depth != 0, names)));
}

void DbusMenu::get_group_properties(GVariant* parameters, GDBusMethodInvocation* invocation) const {
    GVariant* raw_ids = nullptr;
    GVariant* raw_names = nullptr;
    g_variant_get(parameters, "(@ai@as)", &raw_ids, &raw_names);
    VariantPtr ids(raw_ids), names_array(raw_names);
    Names names;
    if (too_long(ids.get(), invocation) || !read_names(names_array.get(), invocation, names)) return;
    GVariantBuilder result;
    g_variant_builder_init(&result, G_VARIANT_TYPE("a(ia{sv})"));
    gsize count = 0;
    const auto* values = static_cast<const gint32*>(g_variant_get_fixed_array(ids.get(), &count, sizeof(gint32)));
    for (gsize i = 0; i < count; ++i) {
        // Unknown ids are left out, as the protocol asks.
        if (known(values[i])) g_variant_builder_add(&result, "(i@a{sv})", values[i], properties(values[i], names));
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &result));
}

void DbusMenu::get_property(GVariant* parameters, GDBusMethodInvocation* invocation) const {
    gint32 id = 0;
    const gchar* name = nullptr;
    g_variant_get(parameters, "(i&s)", &id, &name);
    if (!known(id)) return return_invalid_args(invocation, unknown_id(id));
    VariantPtr dict = adopt_variant(properties(id, Names{name}));
    VariantPtr value(g_variant_lookup_value(dict.get(), name, nullptr));
    if (!value) return return_invalid_args(invocation, std::string("menu item has no property ") + name);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value.get()));
}

void DbusMenu::event(GVariant* parameters, GDBusMethodInvocation* invocation) {
    gint32 id = 0;
    const gchar* kind = nullptr;
    g_variant_get(parameters, "(i&s@vu)", &id, &kind, nullptr, nullptr);
    if (!known(id)) return return_invalid_args(invocation, unknown_id(id));
    bool clicked = id > 0 && std::strcmp(kind, "clicked") == 0;
    // Answer first: the host is not kept waiting while the application handles the click.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (clicked) clicked_(static_cast<std::size_t>(id) - 1);
}

void DbusMenu::event_group(GVariant* parameters, GDBusMethodInvocation* invocation) {
    VariantPtr events(g_variant_get_child_value(parameters, 0));
    if (too_long(events.get(), invocation)) return;
    std::vector<std::size_t> clicks;
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    gsize unknown = 0;
    GVariantIter iter;
    g_variant_iter_init(&iter, events.get());
    gint32 id = 0;
    const gchar* kind = nullptr;
    while (g_variant_iter_next(&iter, "(i&svu)", &id, &kind, nullptr, nullptr)) {
        if (!known(id)) {
            g_variant_builder_add(&errors, "i", id);
            ++unknown;
        } else if (id > 0 && std::strcmp(kind, "clicked") == 0) {
            clicks.push_back(static_cast<std::size_t>(id) - 1);
        }
    }
    gsize total = g_variant_n_children(events.get());
    if (total > 0 && unknown == total) {
        g_variant_builder_clear(&errors);
        return return_invalid_args(invocation, "no event names a known menu item");
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
    for (std::size_t index : clicks) clicked_(index);
}

void DbusMenu::about_to_show(GVariant* parameters, GDBusMethodInvocation* invocation) const {
    gint32 id = 0;
    g_variant_get(parameters, "(i)", &id);
    if (!known(id)) return return_invalid_args(invocation, unknown_id(id));
    // The layout is always current; nothing to refresh before the menu opens.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
}

void DbusMenu::about_to_show_group(GVariant* parameters, GDBusMethodInvocation* invocation) const {
    VariantPtr ids(g_variant_get_child_value(parameters, 0));
    if (too_long(ids.get(), invocation)) return;
    GVariantBuilder updates, errors;
    g_variant_builder_init(&updates, G_VARIANT_TYPE("ai"));
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    gsize count = 0;
    const auto* values = static_cast<const gint32*>(g_variant_get_fixed_array(ids.get(), &count, sizeof(gint32)));
    for (gsize i = 0; i < count; ++i) {
        if (!known(values[i])) g_variant_builder_add(&errors, "i", values[i]);
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(aiai)", &updates, &errors));
}

void DbusMenu::set_checked(std::size_t index, bool checked) {
    if (index >= entries_.size()) return;
    entries_[index].checked = checked;
    ++revision_;
    auto id = static_cast<gint32>(index + 1);
    GVariantBuilder updated, removed;
    g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
    g_variant_builder_add(&updated, "(i@a{sv})", id, properties(id, Names{"toggle-state"}));
    g_variant_builder_init(&removed, G_VARIANT_TYPE("a(ias)"));
    emit("ItemsPropertiesUpdated", g_variant_new("(a(ia{sv})a(ias))", &updated, &removed));
    emit("LayoutUpdated", g_variant_new("(ui)", revision_, 0));
}

void DbusMenu::emit(const char* signal, GVariant* parameters) const {
    GError* raw_error = nullptr;
    if (!g_dbus_connection_emit_signal(connection_, nullptr, kPath, kInterface, signal, parameters, &raw_error)) {
        // The bus went away; hosts will read the menu afresh when it is back.
        g_error_free(raw_error);
    }
}

void DbusMenu::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                              GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto* menu = static_cast<DbusMenu*>(self);
    std::string_view name(method);
    if (name == "GetLayout") return menu->get_layout(parameters, invocation);
    if (name == "GetGroupProperties") return menu->get_group_properties(parameters, invocation);
    if (name == "GetProperty") return menu->get_property(parameters, invocation);
    if (name == "Event") return menu->event(parameters, invocation);
    if (name == "EventGroup") return menu->event_group(parameters, invocation);
    if (name == "AboutToShow") return menu->about_to_show(parameters, invocation);
    if (name == "AboutToShowGroup") return menu->about_to_show_group(parameters, invocation);
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no method %s",
                                          method);
}

GVariant* DbusMenu::on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                    GError** error, gpointer) {
    std::string_view name(property);
    if (name == "Version") return g_variant_new_uint32(3);
    if (name == "TextDirection") return g_variant_new_string("ltr");
    if (name == "Status") return g_variant_new_string("normal");
    if (name == "IconThemePath") return g_variant_new_strv(nullptr, 0);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return nullptr;
}

}  // namespace platform::gtk
