// The asset table reader and the table the build generates from the asset directory.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "assets/asset_table.hpp"
#include "orvane/generated_context.hpp"

namespace {

using platform::assets::decompress;
using platform::assets::find_asset;
using platform::assets::normalize_key;

// normalize_key gives every key one leading slash, collapses runs of slashes and drops a trailing
// one, so "a//b/" becomes "/a/b"; the empty key and "/" both become "/", and inner spaces are
// kept.
TEST(AssetTableTest, KeysAreNormalisedToAbsoluteSlashSeparatedPaths) {
    struct Case {
        const char* key;
        const char* normalised;
    } cases[] = {
        {"index.html", "/index.html"}, {"/index.html", "/index.html"}, {"//index.html", "/index.html"},
        {"a//b/", "/a/b"},             {"", "/"},                      {"/", "/"},
        {"a b/c", "/a b/c"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_key(c.key), c.normalised) << c.key;
}

// Compares the generated table with the asset directory in both directions: each regular file must
// be found under its key with its exact size and bytes, and the table may hold no more entries
// than there are files.
TEST(AssetTableTest, TheBuildPacksEveryFileOfTheAssetDirectory) {
    const platform::AssetTable table = orvane::generated::make_asset_table();
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(ASSET_DIR)) {
        if (!entry.is_regular_file()) continue;
        ++files;
        std::string key(1, '/');
        // generic_string uses forward slashes on every platform, so a nested file yields a key
        // such as "/dir/name" that matches the table's slash-separated keys.
        key += std::filesystem::relative(entry.path(), ASSET_DIR).generic_string();
        SCOPED_TRACE(key);
        const platform::Asset* asset = find_asset(table, key);
        ASSERT_NE(asset, nullptr);
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_EQ(asset->size, bytes.size());
        // Stored data must be strictly smaller than the file, so an asset that does not shrink
        // under Brotli fails here.
        EXPECT_LT(asset->brotli.size(), bytes.size()) << "stored compressed";
        auto unpacked = decompress(*asset);
        ASSERT_TRUE(unpacked) << unpacked.error().message;
        EXPECT_EQ(*unpacked, bytes);
    }
    EXPECT_EQ(table.assets.size(), files);
    // Beyond matching the directory, the table must currently hold the single offline page and no
    // hash lists.
    ASSERT_EQ(table.assets.size(), 1u) << "the offline page only";
    EXPECT_EQ(table.assets[0].key, "/index.html");
    EXPECT_TRUE(table.global_hashes.empty());
    EXPECT_TRUE(table.page_hashes.empty());
    std::printf("offline page: %zu bytes served, %zu bytes stored\n", table.assets[0].size,
                table.assets[0].brotli.size());
}

// find_asset normalises the query, so all three spellings of the stored key match, while a
// different case, extension or truncated name does not.
TEST(AssetTableTest, LookupFindsOnlyStoredKeys) {
    const platform::AssetTable table = orvane::generated::make_asset_table();
    for (const char* key : {"index.html", "/index.html", "//index.html"}) EXPECT_NE(find_asset(table, key), nullptr);
    // "" and "/" both normalise to "/", which is not a stored key.
    for (const char* key : {"", "/", "index", "/index.htm", "/INDEX.HTML", "/index.html.br"}) {
        EXPECT_EQ(find_asset(table, key), nullptr) << key;
    }
    // A default-constructed table has no assets, so any lookup finds nothing.
    EXPECT_EQ(find_asset(platform::AssetTable{}, "/index.html"), nullptr);
}

}  // namespace
