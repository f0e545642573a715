// The permission catalogue and the grant set the build generates.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvane/generated_context.hpp"

namespace {

using Strings = std::vector<std::string>;

class CatalogueTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto made = orvane::generated::make_app_context();
        ASSERT_TRUE(made) << made.error().message;
        context = std::move(*made);
    }
    const platform::CatalogueEntry& entry(const std::string& key) { return context.permissions.entries.at(key); }

    platform::AppContext context;
};

std::string dashed(std::string command) {
    for (char& c : command) c = c == '_' ? '-' : c;
    return command;
}

TEST_F(CatalogueTest, HoldsThirteenEntriesAnd349Permissions) {
    Strings keys;
    std::size_t permissions = 0;
    for (const auto& [key, e] : context.permissions.entries) {
        keys.push_back(key);
        permissions += e.permissions.size();
    }
    EXPECT_EQ(keys, (Strings{"autostart", "core", "core:app", "core:event", "core:image", "core:menu", "core:path",
                             "core:resources", "core:tray", "core:webview", "core:window", "global-shortcut",
                             "opener"}));
    EXPECT_EQ(permissions, 349u);
}

TEST_F(CatalogueTest, CoreGroupsHaveTheirSizes) {
    struct Case {
        const char* key;
        std::size_t permissions;
        std::size_t defaults;
    } cases[] = {
        {"core:app", 30, 8},  {"core:event", 8, 4},      {"core:image", 10, 5},  {"core:menu", 44, 22},
        {"core:path", 16, 8}, {"core:resources", 2, 1}, {"core:tray", 24, 12}, {"core:webview", 36, 4},
        {"core:window", 156, 28},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(entry(c.key).permissions.size(), c.permissions);
        EXPECT_EQ(entry(c.key).default_set.permissions.size(), c.defaults);
    }
    EXPECT_EQ(entry("core:event").default_set.permissions,
              (Strings{"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}));
    EXPECT_EQ(entry("core:resources").default_set.permissions, (Strings{"allow-close"}));
}

TEST_F(CatalogueTest, EveryCommandHasAnAllowAndADenyPermissionByTheIdentifierRule) {
    for (const auto& [key, e] : context.permissions.entries) {
        SCOPED_TRACE(key);
        std::size_t commands = 0;
        for (const auto& [id, permission] : e.permissions) {
            if (id == "allow-default-urls") continue;  // the one permission beyond the rule
            if (id.starts_with("allow-")) {
                ASSERT_EQ(permission.allow.size(), 1u) << id;
                EXPECT_TRUE(permission.deny.empty()) << id;
                const std::string& command = permission.allow[0];
                EXPECT_EQ(id, "allow-" + dashed(command));
                const auto& deny = e.permissions.at("deny-" + dashed(command));
                EXPECT_EQ(deny.deny, (Strings{command}));
                EXPECT_TRUE(deny.allow.empty());
                ++commands;
            } else {
                EXPECT_TRUE(id.starts_with("deny-")) << id;
            }
            EXPECT_FALSE(permission.scope) << id;
        }
        EXPECT_EQ(e.permissions.size(), 2 * commands + (key == "opener" ? 1 : 0));
        EXPECT_EQ(e.default_set.identifier, "default");
        EXPECT_EQ(e.default_set.description, "");
        EXPECT_TRUE(e.sets.empty());
        EXPECT_FALSE(e.scope_schema);
        for (const auto& member : e.default_set.permissions) {
            if (member.find(':') == std::string::npos) {
                EXPECT_TRUE(e.permissions.contains(member)) << member;
            }
        }
    }
}

TEST_F(CatalogueTest, ExtensionEntriesAreExactlyAsListed) {
    struct Case {
        const char* key;
        Strings commands;
        Strings defaults;
    } cases[] = {
        {"autostart", {"enable", "disable", "is_enabled"}, {"allow-enable", "allow-disable", "allow-is-enabled"}},
        {"global-shortcut", {"register", "register_all", "unregister", "unregister_all", "is_registered"}, {}},
        {"opener",
         {"open_url", "open_path", "reveal_item_in_dir"},
         {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const auto& e = entry(c.key);
        for (const auto& command : c.commands) {
            EXPECT_EQ(e.permissions.at("allow-" + dashed(command)).allow, (Strings{command}));
            EXPECT_EQ(e.permissions.at("deny-" + dashed(command)).deny, (Strings{command}));
        }
        EXPECT_EQ(e.permissions.size(), 2 * c.commands.size() + (std::string(c.key) == "opener" ? 1 : 0));
        EXPECT_EQ(e.default_set.permissions, c.defaults);
    }
    const auto& urls = entry("opener").permissions.at("allow-default-urls");
    EXPECT_TRUE(urls.allow.empty());
    EXPECT_TRUE(urls.deny.empty());
    ASSERT_TRUE(urls.scope);
    const std::vector<platform::ScopeValue> expected = {
        {{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}};
    EXPECT_EQ(urls.scope->allow, expected);
    EXPECT_TRUE(urls.scope->deny.empty());
}

TEST_F(CatalogueTest, CoreEntryNamesTheNineGroupDefaultsInOrder) {
    const auto& core = entry("core");
    EXPECT_TRUE(core.permissions.empty());
    const Strings expected = {"core:path:default", "core:event:default",     "core:window:default",
                              "core:webview:default", "core:app:default",   "core:image:default",
                              "core:resources:default", "core:menu:default", "core:tray:default"};
    EXPECT_EQ(core.default_set.permissions, expected);
    for (const auto& member : expected) {
        EXPECT_TRUE(context.permissions.entries.contains(member.substr(0, member.rfind(':')))) << member;
    }
}

TEST_F(CatalogueTest, NothingIsGranted) {
    EXPECT_TRUE(context.config.app.security.capabilities.empty());
    EXPECT_TRUE(context.grants.allowed_commands.empty());
    EXPECT_TRUE(context.grants.denied_commands.empty());
    EXPECT_TRUE(context.grants.command_scopes.empty());
    EXPECT_TRUE(context.grants.global_scopes.empty());
}

}  // namespace
