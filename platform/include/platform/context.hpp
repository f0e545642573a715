#pragma once
// The application context: an immutable record generated at build time and carried in the
// executable (configuration, default window icon, permissions, built-in assets).

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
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
    std::vector<std::string> windows;  // declared windows: the platform opens these itself
    bool tray_icon = false;            // declared tray icon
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

// What page calls are checked against. Filled by the build from the capability list.
struct PermissionCatalogue {};
struct GrantSet {};

// Built-in assets served on the private origin, compressed at build time.
struct AssetTable {};

struct AppContext {
    AppConfiguration config;
    Icon default_window_icon;
    PermissionCatalogue permissions;
    GrantSet grants;
    AssetTable assets;
};

}  // namespace platform
