#pragma once
// Reading the built-in asset table: finding an asset by key and decompressing it.

#include <string>
#include <string_view>

#include "platform/context.hpp"
#include "platform/result.hpp"

namespace platform::assets {

// An absolute path rooted at "/" with one "/" between segments: "index.html" and
// "//index.html" both become "/index.html".
std::string normalize_key(std::string_view key);

// The asset stored under `key` (normalised first), or nullptr.
const Asset* find_asset(const AssetTable& table, std::string_view key);

// The asset's bytes, decompressed into a new buffer on every call; nothing is cached.
// Damaged data gives an error, never a partial buffer.
Result<std::string> decompress(const Asset& asset);

}  // namespace platform::assets
