#pragma once
// Ownership helpers for the GDBus pieces of the tray: introspection data, variants, errors and
// an exported object that unregisters itself.

#include <gio/gio.h>

#include <memory>
#include <string>
#include <utility>

#include "platform/result.hpp"

namespace platform::gtk {

struct NodeInfoUnref {
    void operator()(GDBusNodeInfo* info) const noexcept { g_dbus_node_info_unref(info); }
};
using NodeInfoPtr = std::unique_ptr<GDBusNodeInfo, NodeInfoUnref>;

struct VariantUnref {
    void operator()(GVariant* variant) const noexcept { g_variant_unref(variant); }
};
// Holds a full reference; use adopt_variant() for a floating or "transfer full" variant.
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;
inline VariantPtr adopt_variant(GVariant* variant) { return VariantPtr(g_variant_ref_sink(variant)); }

struct ErrorFree {
    void operator()(GError* error) const noexcept { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

inline std::string error_text(const GError* error) { return error && error->message ? error->message : "unknown error"; }

// An object exported on a connection; unregistered when this goes, so no call reaches a
// vtable whose user data is gone.
class ObjectRegistration {
public:
    ObjectRegistration() = default;
    ObjectRegistration(GDBusConnection* connection, guint id)
        : connection_(G_DBUS_CONNECTION(g_object_ref(connection))), id_(id) {}
    ObjectRegistration(const ObjectRegistration&) = delete;
    ObjectRegistration& operator=(const ObjectRegistration&) = delete;
    ObjectRegistration(ObjectRegistration&& other) noexcept
        : connection_(std::exchange(other.connection_, nullptr)), id_(std::exchange(other.id_, 0)) {}
    ObjectRegistration& operator=(ObjectRegistration&& other) noexcept {
        std::swap(connection_, other.connection_);
        std::swap(id_, other.id_);
        return *this;
    }
    ~ObjectRegistration() {
        if (connection_) {
            g_dbus_connection_unregister_object(connection_, id_);
            g_object_unref(connection_);
        }
    }

private:
    GDBusConnection* connection_ = nullptr;
    guint id_ = 0;
};

// Parses introspection XML holding one interface and exports `vtable` for it at `path`.
Result<ObjectRegistration> export_object(GDBusConnection* connection, const char* path, const char* xml,
                                         const GDBusInterfaceVTable& vtable, gpointer user_data);

}  // namespace platform::gtk
