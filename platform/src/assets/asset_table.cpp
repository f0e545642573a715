#include "assets/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace platform::assets {
namespace {

// Far above any page we ship; a table claiming more is damaged, and asking for the memory
// would only end the process.
constexpr std::size_t kMaxAssetBytes = std::size_t{64} * 1024 * 1024;

}  // namespace

std::string normalize_key(std::string_view key) {
    std::string out;
    out.reserve(key.size() + 1);
    std::size_t start = 0;
    while (start <= key.size()) {
        std::size_t end = key.find('/', start);
        if (end == std::string_view::npos) end = key.size();
        if (end > start) out.append("/").append(key.substr(start, end - start));
        start = end + 1;
    }
    if (out.empty()) out.push_back('/');
    return out;
}

const Asset* find_asset(const AssetTable& table, std::string_view key) {
    const std::string wanted = normalize_key(key);
    // The build writes the rows sorted by key.
    auto it = std::lower_bound(table.assets.begin(), table.assets.end(), wanted,
                               [](const Asset& asset, const std::string& k) { return asset.key < k; });
    if (it == table.assets.end() || it->key != wanted) return nullptr;
    return &*it;
}

Result<std::string> decompress(const Asset& asset) {
    if (asset.size > kMaxAssetBytes) {
        return fail("asset " + std::string(asset.key) + " is damaged: it claims " + std::to_string(asset.size) +
                    " bytes");
    }
    std::string out(asset.size, '\0');
    std::size_t decoded = out.size();
    const auto status = BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &decoded,
                                                reinterpret_cast<std::uint8_t*>(out.data()));
    if (status != BROTLI_DECODER_RESULT_SUCCESS) {
        return fail("asset " + std::string(asset.key) + " is damaged: its compressed data does not decode");
    }
    if (decoded != asset.size) {
        return fail("asset " + std::string(asset.key) + " is damaged: it decodes to " + std::to_string(decoded) +
                    " bytes instead of " + std::to_string(asset.size));
    }
    return out;
}

}  // namespace platform::assets
