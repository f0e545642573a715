#pragma once
// The application context: an immutable record generated at build time and carried in the
// executable (configuration, default window icon, permissions, built-in assets).
//
// What a backend acts on: the identity (product name, identifier, version), the built-in
// scheme, the content security policy and extra headers of built-in assets, the window icon,
// the grant set and the asset table. Everything else is carried as the configuration says and
// read by nobody at run time: build and packaging inputs, or switches that the build refuses
// to turn on (tools/gen_context.py), so no backend has to honour them.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/semver.hpp"

namespace platform {

struct PackageIdentity {
    std::string product_name;
    std::string identifier;  // reverse-domain; keys per-user state (profile, instance lock)
    SemVer version;
    std::string description;
    std::string package_name;
    std::string authors;  // empty, not absent
};

struct SecuritySettings {
    bool global_script_interface = false;
    std::optional<std::string> content_security_policy;
    std::optional<std::string> dev_content_security_policy;
    bool freeze_prototype = false;
    std::vector<std::pair<std::string, std::string>> asset_headers;
    bool asset_protocol = false;
    std::vector<std::string> asset_protocol_scope;
    bool isolation = false;
    std::vector<std::string> capabilities;
};

struct AppSettings {
    std::vector<std::string> windows;  // declared windows: always empty (windows are built in code)
    bool tray_icon = false;            // declared tray icon: always off (built in code)
    SecuritySettings security;
};

struct BuildSettings {
    std::string asset_dir;
    std::optional<std::string> dev_url;
    std::optional<std::string> before_dev_command;
    std::optional<std::string> before_build_command;
    std::optional<std::string> before_bundle_command;
};

struct BundleSettings {
    std::vector<std::string> icons;
};

struct AppConfiguration {
    PackageIdentity package;
    AppSettings app;
    BuildSettings build;
    BundleSettings bundle;
    std::map<std::string, std::string> extensions;  // per-extension settings
};

// 32 x 32 RGBA pixels; the bytes are constant data of the executable, never copied here.
struct Icon {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint8_t> rgba;
};

// --- Page command permissions -----------------------------------------------------------------

// One value of a scope: named fields, e.g. {"url": "https://*"}.
using ScopeValue = std::map<std::string, std::string, std::less<>>;

// The values a permission or a grant allows and denies to the command that reads them.
struct Scope {
    std::vector<ScopeValue> allow;
    std::vector<ScopeValue> deny;
};

// A permission of a catalogue entry: the commands it allows, those it denies, its scope.
struct CommandPermission {
    std::vector<std::string> allow;
    std::vector<std::string> deny;
    std::optional<Scope> scope;
};

// A named list of permissions. A member is an identifier of the same entry, or
// "<catalogue key>:<identifier>" for another entry's ("core:path:default").
struct PermissionSet {
    std::string identifier;
    std::string description;
    std::vector<std::string> permissions;
};

struct CatalogueEntry {
    PermissionSet default_set;
    std::map<std::string, CommandPermission, std::less<>> permissions;  // by identifier
    std::map<std::string, PermissionSet, std::less<>> sets;             // named sets beyond the default
    std::optional<std::string> scope_schema;                            // for the whole entry
};

// Every permission the application could grant, by catalogue key: the extension keys, "core"
// and the core groups ("core:window", ...). Carried whole; what is granted is the GrantSet.
struct PermissionCatalogue {
    std::map<std::string, CatalogueEntry, std::less<>> entries;
};

enum class GrantOrigin {
    local,   // pages on the built-in origin
    remote,  // pages elsewhere whose URL matches one of the grant's patterns
};

// Who a grant lets through. Patterns use "*" for any run of characters.
struct Grant {
    GrantOrigin origin = GrantOrigin::remote;
    std::vector<std::string> remote_urls;  // URL patterns, for remote grants
    std::vector<std::string> windows;      // window-label patterns
    std::vector<std::string> webviews;     // web-view-label patterns
    std::optional<std::size_t> scope;      // key into GrantSet::command_scopes
};

// What the build resolved from the capability list; every page call is checked against it.
// Commands are named as pages call them ("plugin:opener|open_url").
struct GrantSet {
    std::map<std::string, std::vector<Grant>, std::less<>> allowed_commands;
    std::map<std::string, std::vector<Grant>, std::less<>> denied_commands;
    std::map<std::size_t, Scope> command_scopes;
    std::map<std::string, Scope, std::less<>> global_scopes;  // by catalogue key
};

// --- Built-in assets ----------------------------------------------------------------------------

// One file of the asset directory. The bytes are constant data of the executable.
struct Asset {
    std::string_view key;                  // absolute, "/"-separated path: "/index.html"
    std::span<const std::uint8_t> brotli;  // the file's bytes compressed with Brotli
    std::size_t size = 0;                  // the file's size, what decompression must give
};

// Built-in assets served on the private origin, compressed at build time.
struct AssetTable {
    std::span<const Asset> assets;  // sorted by key
    // Script and style hashes for a content security policy: for every page, and per page key.
    std::vector<std::string> global_hashes;
    std::map<std::string, std::vector<std::string>, std::less<>> page_hashes;
};

struct AppContext {
    AppConfiguration config;
    // The private scheme of the built-in origin (see builtin_origin.hpp); lower-case ASCII.
    std::string builtin_scheme;
    Icon default_window_icon;
    PermissionCatalogue permissions;
    GrantSet grants;
    AssetTable assets;
};

}  // namespace platform
