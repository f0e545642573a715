#!/usr/bin/env python3
"""Generates the application context compiled into the executable.

Reads the configuration (JSON), the permission catalogue (JSON) and the window icon (PNG), takes
the package metadata from the build, and writes one C++ source file plus a small header into the
build tree. The asset table is written by tools/pack_assets (it needs Brotli); the header
declares it. Standard library only, so any python3 can run it.
"""
import argparse
import json
import re
import struct
import sys
import zlib
from pathlib import Path


def fail(message):
    sys.exit(f"gen_context: {message}")


def decode_png_rgba(path):
    """Decodes an 8-bit RGBA, non-interlaced PNG into raw pixel bytes."""
    data = Path(path).read_bytes()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail(f"{path}: not a PNG file")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    if header is None:
        fail(f"{path}: no IHDR chunk")
    width, height, depth, colour, _, _, interlace = header
    if (depth, colour, interlace) != (8, 6, 0):
        fail(f"{path}: only 8-bit RGBA non-interlaced PNG is supported")
    raw, stride, bpp = zlib.decompress(idat), width * 4, 4
    out, previous = bytearray(), bytearray(stride)
    for row in range(height):
        start = row * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - bpp] if i >= bpp else 0
            up = previous[i]
            up_left = previous[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + ((left + up) >> 1)) & 0xFF
            elif kind == 4:
                p = left + up - up_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                pred = left if pa <= pb and pa <= pc else (up if pb <= pc else up_left)
                line[i] = (line[i] + pred) & 0xFF
            elif kind != 0:
                fail(f"{path}: bad filter type {kind}")
        out += line
        previous = line
    return width, height, bytes(out)


def cpp_string(value):
    return json.dumps(value, ensure_ascii=True)  # a JSON string literal is a valid C++ literal here


def cpp_optional(value):
    return "std::nullopt" if value is None else f"std::string({cpp_string(value)})"


def cpp_strings(values):
    return "{" + ", ".join(cpp_string(v) for v in values) + "}"


def permission_id(command):
    return command.replace("_", "-")


def check_entry(key, entry, known_sets):
    """Applies the identifier rule and checks the default set; returns (rows, extras, default)."""
    commands = list(entry.get("commands", {}))
    if len(set(commands)) != len(commands):
        fail(f"permissions: {key}: a command is listed twice")
    rows = []
    for command in commands:
        rows.append((f"allow-{permission_id(command)}", command, ""))
        rows.append((f"deny-{permission_id(command)}", "", command))
    extras = entry.get("permissions", {})
    identifiers = [row[0] for row in rows] + list(extras)
    if len(set(identifiers)) != len(identifiers):
        fail(f"permissions: {key}: two permissions share an identifier")
    default = entry.get("default", [])
    for member in default:
        if ":" in member:
            if member not in known_sets:
                fail(f"permissions: {key}: default member {member} names no set")
        elif member not in identifiers:
            fail(f"permissions: {key}: default member {member} is not a permission of the entry")
    return rows, extras, default


def catalogue_entries(permissions):
    """The catalogue keys in order, each with its checked content."""
    entries = []
    for key, entry in permissions["extensions"].items():
        entries.append((key, entry))
    for group, entry in permissions["coreGroups"].items():
        entries.append((f"core:{group}", entry))
    entries.append(("core", {"default": permissions["core"]["default"]}))
    known_sets = {f"{key}:default" for key, _ in entries}
    return [(key, *check_entry(key, entry, known_sets)) for key, entry in entries]


def cpp_scope(scope):
    def values(items):
        return "{" + ", ".join("platform::ScopeValue{" + ", ".join(
            f"{{{cpp_string(k)}, {cpp_string(v)}}}" for k, v in item.items()) + "}" for item in items) + "}"
    return f"platform::Scope{{{values(scope.get('allow', []))}, {values(scope.get('deny', []))}}}"


def catalogue_code(entries):
    """Constant rows per entry plus the statements that build the catalogue from them."""
    tables, statements = [], []
    for index, (key, rows, extras, default) in enumerate(entries):
        row_text = ",\n".join(f"    {{{cpp_string(i)}, {cpp_string(a)}, {cpp_string(d)}}}" for i, a, d in rows)
        tables.append(f"// {key}: {len(rows) + len(extras)} permissions\n"
                      f"constexpr PermissionRow kRows{index}[] = {{\n{row_text or '    {}'}\n}};\n"
                      f"constexpr std::string_view kDefault{index}[] = {{{', '.join(cpp_string(m) for m in default) or '{}'}}};")
        statements.append(f"    add_entry(catalogue, {cpp_string(key)}, "
                          f"std::span(kRows{index}, {len(rows)}), std::span(kDefault{index}, {len(default)}));")
        for identifier, extra in extras.items():
            scope = f"\n        permission.scope = {cpp_scope(extra['scope'])};" if "scope" in extra else ""
            statements.append(
                f"    {{\n        platform::CommandPermission permission{{{cpp_strings(extra.get('allow', []))}, "
                f"{cpp_strings(extra.get('deny', []))}, std::nullopt}};{scope}\n"
                f"        catalogue.entries[{cpp_string(key)}].permissions.emplace({cpp_string(identifier)}, "
                f"std::move(permission));\n    }}")
    return "\n".join(tables), "\n".join(statements)


def byte_rows(data, per_line=24):
    return ",\n".join("    " + ", ".join(str(b) for b in data[i:i + per_line]) for i in range(0, len(data), per_line))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--config", required=True)
    parser.add_argument("--permissions", required=True, help="the permission catalogue (JSON)")
    parser.add_argument("--root", required=True, help="project root, where icon paths start")
    parser.add_argument("--version", required=True)
    parser.add_argument("--description", required=True)
    parser.add_argument("--package-name", required=True)
    parser.add_argument("--authors", default="")
    parser.add_argument("--out-cpp", required=True)
    parser.add_argument("--out-hpp", required=True)
    args = parser.parse_args()

    config = json.loads(Path(args.config).read_text())
    # The built-in origin's scheme: the one place the application's name for it comes from.
    builtin_scheme = config["identifier"].rsplit(".", 1)[-1]
    if not re.fullmatch(r"[a-z][a-z0-9+.-]*", builtin_scheme):
        fail(f"the identifier's last label {builtin_scheme!r} cannot be a URL scheme")
    app, security, build, bundle = config["app"], config["app"]["security"], config["build"], config["bundle"]
    width, height, pixels = decode_png_rgba(Path(args.root) / config["windowIcon"])
    if (width, height, len(pixels)) != (32, 32, 4096):
        fail("the window icon must be 32 x 32 RGBA")

    if security["capabilities"]:
        # Resolving capabilities into grants is not built: pages are granted nothing.
        fail("the capability list must stay empty: this build grants pages no permission")
    # The record carries these settings, but no backend acts on them: a value other than off or
    # empty would be silently ignored, so the build refuses it instead.
    unsupported = {
        "app.windows": app["windows"], "app.trayIcon": app["trayIcon"],
        "app.withGlobalScriptInterface": app["withGlobalScriptInterface"],
        "app.security.freezePrototype": security["freezePrototype"],
        "app.security.assetProtocol.enable": security["assetProtocol"]["enable"],
        "app.security.isolation": security["isolation"], "extensions": config["extensions"],
    }
    for name, value in unsupported.items():
        if value:
            fail(f"{name} is not supported by this platform and must stay off or empty")
    permissions = json.loads(Path(args.permissions).read_text())
    entries = catalogue_entries(permissions)
    catalogue_tables, catalogue_statements = catalogue_code(entries)

    headers = "".join(f"{{{cpp_string(k)}, {cpp_string(v)}}}, " for k, v in security["headers"].items())
    extensions = "".join(f"{{{cpp_string(k)}, {cpp_string(json.dumps(v))}}}, " for k, v in config["extensions"].items())

    cpp = f"""// Generated by tools/gen_context.py from {Path(args.config).name}; do not edit.
#include "orvane/generated_context.hpp"

namespace orvane::generated {{
namespace {{

constexpr std::uint8_t kWindowIconRgba[{len(pixels)}] = {{
{byte_rows(pixels)}
}};

// The permission catalogue from {Path(args.permissions).name}: one row per permission.
struct PermissionRow {{
    std::string_view identifier;
    std::string_view allow;  // the one command it allows, or ""
    std::string_view deny;   // the one command it denies, or ""
}};

{catalogue_tables}

void add_entry(platform::PermissionCatalogue& catalogue, std::string_view key, std::span<const PermissionRow> rows,
               std::span<const std::string_view> default_members) {{
    platform::CatalogueEntry entry;
    entry.default_set.identifier = "default";
    for (std::string_view member : default_members) entry.default_set.permissions.emplace_back(member);
    for (const PermissionRow& row : rows) {{
        platform::CommandPermission permission;
        if (!row.allow.empty()) permission.allow.emplace_back(row.allow);
        if (!row.deny.empty()) permission.deny.emplace_back(row.deny);
        entry.permissions.emplace(std::string(row.identifier), std::move(permission));
    }}
    catalogue.entries.emplace(std::string(key), std::move(entry));
}}

platform::PermissionCatalogue make_permission_catalogue() {{
    platform::PermissionCatalogue catalogue;
{catalogue_statements}
    return catalogue;
}}

}}  // namespace

platform::Result<platform::AppContext> make_app_context() {{
    auto version = platform::SemVer::parse(kVersion);
    if (!version) return std::unexpected(version.error());

    platform::AppContext context;
    auto& config = context.config;
    config.package = {{
        .product_name = {cpp_string(config["productName"])},
        .identifier = {cpp_string(config["identifier"])},
        .version = std::move(*version),
        .description = {cpp_string(args.description)},
        .package_name = {cpp_string(args.package_name)},
        .authors = {cpp_string(args.authors)},
    }};
    config.app.windows = {cpp_strings(w.get("label", "") for w in app["windows"])};
    config.app.tray_icon = {"true" if app["trayIcon"] else "false"};
    config.app.security = {{
        .global_script_interface = {"true" if app["withGlobalScriptInterface"] else "false"},
        .content_security_policy = {cpp_optional(security["csp"])},
        .dev_content_security_policy = {cpp_optional(security["devCsp"])},
        .freeze_prototype = {"true" if security["freezePrototype"] else "false"},
        .asset_headers = {{{headers}}},
        .asset_protocol = {"true" if security["assetProtocol"]["enable"] else "false"},
        .asset_protocol_scope = {cpp_strings(security["assetProtocol"]["scope"])},
        .isolation = {"true" if security["isolation"] else "false"},
        .capabilities = {cpp_strings(security["capabilities"])},
    }};
    config.build = {{
        .asset_dir = {cpp_string(build["assetDir"])},
        .dev_url = {cpp_optional(build["devUrl"])},
        .before_dev_command = {cpp_optional(build["beforeDevCommand"])},
        .before_build_command = {cpp_optional(build["beforeBuildCommand"])},
        .before_bundle_command = {cpp_optional(build["beforeBundleCommand"])},
    }};
    config.bundle.icons = {cpp_strings(bundle["icon"])};
    config.extensions = {{{extensions}}};
    context.builtin_scheme = std::string(kBuiltinScheme);
    context.default_window_icon = {{{width}, {height}, kWindowIconRgba}};
    context.permissions = make_permission_catalogue();
    // The capability list is empty, so nothing is granted: the grant set stays empty.
    context.grants = platform::GrantSet{{}};
    context.assets = make_asset_table();
    return context;
}}

}}  // namespace orvane::generated
"""
    hpp = f"""// Generated by tools/gen_context.py; do not edit.
#pragma once
#include <string_view>

#include "platform/context.hpp"
#include "platform/result.hpp"

namespace orvane::generated {{

// The one version of the shell: the build's project version, as text.
inline constexpr std::string_view kVersion = {cpp_string(args.version)};

// The private scheme of the built-in origin, the identifier's last label, and the host that
// stands for it where an engine serves it under http or https.
inline constexpr std::string_view kBuiltinScheme = {cpp_string(builtin_scheme)};
inline constexpr std::string_view kBuiltinHost = {cpp_string(builtin_scheme + ".localhost")};

// Builds the context record; fails when the version text is not a semantic version.
platform::Result<platform::AppContext> make_app_context();

// The built-in asset table, written by tools/pack_assets from the asset directory.
platform::AssetTable make_asset_table();

}}  // namespace orvane::generated
"""
    for path, text in ((args.out_cpp, cpp), (args.out_hpp, hpp)):
        path = Path(path)
        path.parent.mkdir(parents=True, exist_ok=True)
        if not path.exists() or path.read_text() != text:
            path.write_text(text)


if __name__ == "__main__":
    main()
